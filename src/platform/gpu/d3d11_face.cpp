/*
 * Puts a Direct3D 11 style device and its one immediate context on top of OpenGL 3.3. Creation
 * calls check a description, then either build GL objects (buffers, textures or renderbuffers,
 * samplers, shaders compiled from GLSL text) or, for staging resources, keep the data in process
 * memory. The context records its state in slots with dirty flags, and PrepareDraw turns that into
 * GL calls before a draw. It links one program per vertex, geometry and pixel shader triple and
 * builds one framebuffer per set of views, and caches both on the device. Objects are reference
 * counted. Before one goes, ForgetObject removes it from those caches and from the context's
 * slots. The code shares core, liveDevice and liveContext, and it needs EnsureCurrent before it
 * touches GL.
 */
#include "platform/gpu/d3d11_face.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/block_textures.h"
#include "platform/gpu/d3d11_face_objects.h"
#include "platform/gpu/gl_api.h"
#include "platform/sdl_window.h"

using namespace d3d11_face;

// ---------------------------------------------------------------------------
// Objects

GpuObject::GpuObject(GpuObjectKind kind) : kind_(kind) {
    // Counts the live objects of each kind in the shared core. The destructor takes the count back
    // down, so core.live shows only objects that still exist.
    ++core.live[static_cast<int>(kind)];
}

GpuObject::~GpuObject() {
    --core.live[static_cast<int>(kind_)];
}

uint32_t GpuObject::AddRef() {
    return ++references_;
}

// Returns the count that is left. At zero the object deletes itself, so after a zero result the
// caller must not touch it again.
uint32_t GpuObject::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

namespace d3d11_face {

// Removes every cached use of the object from whichever of the live device and live context exist,
// so no program, framebuffer or state slot keeps pointing at it.
void ForgetObject(const GpuObject *object) {
    if (liveDevice != nullptr) {
        liveDevice->Forget(object);
    }
    if (liveContext != nullptr) {
        liveContext->Forget(object);
    }
}

DeviceImpl::~DeviceImpl() {
    // GL names are deleted only when the GL context can be made current, and are left alone
    // otherwise. liveDevice is cleared in both cases, so later calls to Forget and PrepareDraw see
    // no device.
    if (EnsureCurrent()) {
        for (Program &program : programs) {
            Gl().DeleteProgram(program.name);
        }
        for (Framebuffer &framebuffer : framebuffers) {
            Gl().DeleteFramebuffers(1, &framebuffer.name);
        }
        Gl().DeleteFramebuffers(2, scratchFramebuffers);
        Gl().DeleteVertexArrays(1, &vertexArray);
    }
    liveDevice = nullptr;
}

void DeviceImpl::Forget(const GpuObject *object) {
    // Drops each cached program linked from the object and each framebuffer that has the object
    // among its views. The records always go, but their GL names are deleted only when the context
    // is current.
    const bool current = EnsureCurrent();
    std::erase_if(programs, [&](const Program &program) {
        const bool uses = program.vs == object || program.gs == object || program.ps == object;
        if (uses && current) {
            Gl().DeleteProgram(program.name);
        }
        return uses;
    });
    std::erase_if(framebuffers, [&](const Framebuffer &framebuffer) {
        const bool uses =
            std::find(framebuffer.views.begin(), framebuffer.views.end(), object) != framebuffer.views.end();
        if (uses && current) {
            Gl().DeleteFramebuffers(1, &framebuffer.name);
        }
        return uses;
    });
    // Erasing from programs moves the vector's elements, so the context's cached program pointer
    // may no longer point at the program it meant. It is cleared, and the program and input flags
    // are set, so the next draw looks the program up again.
    if (liveContext != nullptr && liveContext->program != nullptr) {
        liveContext->program = nullptr;
        liveContext->dirty |= kDirtyProgram | kDirtyInput;
    }
}

void ContextImpl::Forget(const GpuObject *object) {
    // Each slot that holds the object is set to null and gets the dirty flag of the GL state it
    // feeds. The next PrepareDraw then rebuilds that state without the object.
    ContextState &s = state;
    auto drop = [&](auto &slot, uint32_t flag) {
        if (static_cast<const GpuObject *>(slot) == object) {
            slot = nullptr;
            dirty |= flag;
        }
    };
    drop(s.vs, kDirtyProgram | kDirtyInput);
    drop(s.gs, kDirtyProgram | kDirtyInput);
    drop(s.ps, kDirtyProgram | kDirtyInput);
    drop(s.layout, kDirtyInput);
    drop(s.vertexBuffer, kDirtyInput);
    drop(s.indexBuffer, kDirtyInput);
    for (auto &buffer : s.vsBuffers) {
        drop(buffer, kDirtyBuffers);
    }
    for (auto &buffer : s.psBuffers) {
        drop(buffer, kDirtyBuffers);
    }
    for (int i = 0; i < kResourceSlots; ++i) {
        drop(s.resources[i], kDirtyResources);
        // boundResources mirrors what the texture units hold. Clearing the entry keeps a later
        // object created at the same address from passing as already bound.
        if (boundResources[i] == object) {
            boundResources[i] = nullptr;
        }
    }
    for (auto &sampler : s.samplers) {
        drop(sampler, kDirtySamplers);
    }
    for (auto &target : s.targets) {
        drop(target, kDirtyTargets);
    }
    drop(s.depth, kDirtyTargets);
    drop(s.blend, kDirtyBlend);
    drop(s.depthStencil, kDirtyDepth);
    drop(s.rasterizer, kDirtyRasterizer);
}

// Shader text: the core supplies the version line; the last vertex stage gets
// the y flip and the depth mapping of render-to-texture.
std::string ShaderText(GLenum stage, const std::string &source, bool flip) {
    std::string text = "#version 330 core\n";
    // Every vertex the geometry shader emits is flipped in y, and z is mapped from 0..w to -w..w
    // by z' = 2z - w, so z = 0 gives -w and z = w gives w. The preprocessor does not expand the
    // macro again inside itself, so the EmitVertex in its body is the built-in one.
    if (stage == GL_GEOMETRY_SHADER) {
        text += "#define EmitVertex() { gl_Position.y = -gl_Position.y; "
                "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w; EmitVertex(); }\n";
        return text + "#line 1\n" + source + "\n";
    }
    // The caller's main is renamed, and a new main calls it and then applies the same flip and
    // depth mapping to gl_Position. Without flip, or in any other stage, the source passes through
    // unchanged.
    if (stage == GL_VERTEX_SHADER && flip) {
        text += "#define main gpu_face_main\n#line 1\n" + source +
                "\n#undef main\nvoid main() { gpu_face_main(); gl_Position.y = -gl_Position.y; "
                "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w; }\n";
        return text;
    }
    return text + "#line 1\n" + source + "\n";
}

GLuint CompileShader(GLenum stage, const std::string &source, bool flip) {
    // Returns the GL shader name, or 0 after logging the failure. The info-log buffer has at least
    // one byte, and c_str() cuts the log at its first terminator.
    const std::string text = ShaderText(stage, source, flip);
    const GLuint shader = Gl().CreateShader(stage);
    if (shader == 0) {
        LogText("OpenGL: glCreateShader failed\n");
        return 0;
    }
    const char *pointer = text.c_str();
    Gl().ShaderSource(shader, 1, &pointer, nullptr);
    Gl().CompileShader(shader);
    GLint compiled = 0;
    Gl().GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == 0) {
        GLint length = 0;
        Gl().GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        Gl().GetShaderInfoLog(shader, length, nullptr, log.data());
        LogText("OpenGL shader compile failed:\n" + std::string(log.c_str()) + "\n");
        Gl().DeleteShader(shader);
        return 0;
    }
    return shader;
}

// The number a name ends in, or -1.
int TrailingNumber(const char *name, const char *prefix) {
    // Only digits may follow the prefix. With prefix "vs_cb", "vs_cb3" gives 3, while "vs_cb",
    // "vs_cbx" and "ps_cb3" give -1. One more digit after the value has passed 1000 gives -1, so
    // "vs_cb1234" gives 1234 and "vs_cb12345" gives -1.
    const size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(name, prefix, prefixLength) != 0) {
        return -1;
    }
    const char *digits = name + prefixLength;
    if (*digits == '\0') {
        return -1;
    }
    int value = 0;
    for (const char *c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 1000) {
            return -1;
        }
        value = value * 10 + (*c - '0');
    }
    return value;
}

int TrailingDigits(const char *name) {
    // Reads the run of at most three digits that ends the name: "tex12" gives 12, while "tex" and
    // "tex1234" give -1.
    const size_t length = std::strlen(name);
    size_t start = length;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
        --start;
    }
    return start == length || length - start > 3 ? -1 : std::atoi(name + start);
}

Program *DeviceImpl::FindProgram(const GpuObject *vs, const GpuObject *gs, const GpuObject *ps) {
    // Returns the cached program for this exact triple, or links and caches a new one. It returns
    // null when there is no vertex shader, or when creation, compiling or linking fails.
    for (Program &program : programs) {
        if (program.vs == vs && program.gs == gs && program.ps == ps) {
            return &program;
        }
    }
    if (vs == nullptr) {
        return nullptr;
    }
    auto *vertex = const_cast<VertexShaderImpl *>(static_cast<const VertexShaderImpl *>(vs));
    // Paired with a geometry shader, the vertex stage uses the unflipped compile, built the first
    // time it is needed and then kept. The geometry shader's EmitVertex already flips, so the
    // flipped vertex code would flip twice.
    GLuint vertexName = vertex->shader.flipped;
    if (gs != nullptr) {
        if (vertex->shader.unflipped == 0) {
            vertex->shader.unflipped = CompileShader(GL_VERTEX_SHADER, vertex->shader.source, false);
        }
        vertexName = vertex->shader.unflipped;
    }
    const GLuint name = Gl().CreateProgram();
    if (name == 0 || vertexName == 0) {
        return nullptr;
    }
    Gl().AttachShader(name, vertexName);
    if (gs != nullptr) {
        Gl().AttachShader(name, static_cast<const GeometryShaderImpl *>(gs)->shader.flipped);
    }
    if (ps != nullptr) {
        Gl().AttachShader(name, static_cast<const PixelShaderImpl *>(ps)->shader.flipped);
    }
    Gl().LinkProgram(name);
    GLint linked = 0;
    Gl().GetProgramiv(name, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        GLint length = 0;
        Gl().GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        Gl().GetProgramInfoLog(name, length, nullptr, log.data());
        LogText("OpenGL program link failed:\n" + std::string(log.c_str()) + "\n");
        Gl().DeleteProgram(name);
        return nullptr;
    }
    Program program{vs, gs, ps, name, {}};
    char text[256];
    GLint count = 0;
    // A uniform block named vs_cbN binds to point N, and one named ps_cbN to kPsBindingBase + N.
    // These are the points PrepareDraw fills from the constant buffer slots, so "ps_cb2" reads the
    // pixel stage's slot 2. Blocks with other names keep their default binding.
    Gl().GetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    for (GLint i = 0; i < count; ++i) {
        Gl().GetActiveUniformBlockName(name, static_cast<GLuint>(i), sizeof text, nullptr, text);
        const int vsSlot = TrailingNumber(text, "vs_cb");
        const int psSlot = TrailingNumber(text, "ps_cb");
        if (vsSlot >= 0 && vsSlot < kVsSlots) {
            Gl().UniformBlockBinding(name, static_cast<GLuint>(i), static_cast<GLuint>(vsSlot));
        } else if (psSlot >= 0 && psSlot < kVsSlots) {
            Gl().UniformBlockBinding(name, static_cast<GLuint>(i), static_cast<GLuint>(kPsBindingBase + psSlot));
        }
    }
    // Uniform1i writes to the program in use, so the program is made current first. A sampler
    // uniform whose name ends in N, with N below the texture unit count, reads unit N: "tex3"
    // reads unit 3.
    Gl().UseProgram(name);
    Gl().GetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        Gl().GetActiveUniform(name, static_cast<GLuint>(i), sizeof text, nullptr, &size, &type, text);
        const bool sampler =
            (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_SHADOW) ||
            (type >= GL_SAMPLER_1D_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_2D_RECT) ||
            (type >= GL_SAMPLER_2D_MULTISAMPLE && type <= GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY);
        const int unit = TrailingDigits(text);
        if (sampler && unit >= 0 && unit < core.maxTextureUnits) {
            Gl().Uniform1i(Gl().GetUniformLocation(name, text), unit);
        }
    }
    // Records each vertex input that is not built in, with its location. PrepareDraw matches these
    // names against the input layout's semantics.
    Gl().GetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        Gl().GetActiveAttrib(name, static_cast<GLuint>(i), sizeof text, nullptr, &size, &type, text);
        if (std::strncmp(text, "gl_", 3) != 0) {
            program.inputs.emplace_back(text, Gl().GetAttribLocation(name, text));
        }
    }
    // The UseProgram above changed GL's current program. Recording it lets PrepareDraw skip a
    // second bind.
    if (liveContext != nullptr) {
        liveContext->boundProgram = name;
    }
    // The returned pointer points into programs and stays valid only until the vector next
    // changes.
    programs.push_back(std::move(program));
    return &programs.back();
}

bool AttachView(GLenum attachment, const GpuObject *viewObject) {
    // Attaches the view's texture to the bound draw framebuffer. Renderbuffer-backed depth
    // textures attach as renderbuffers, and others attach at the view's slice and mip level (level
    // 0 when multisampled). Views of anything other than a 2D texture give false.
    const ViewImpl &view = ViewOf(static_cast<const ID3D11View *>(viewObject));
    if (view.resource == nullptr || view.resource->Kind() != GpuObjectKind::Texture2D) {
        return false;
    }
    const auto *texture = static_cast<const Texture2DImpl *>(view.resource);
    if (texture->renderbuffer != 0) {
        Gl().FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, texture->renderbuffer);
    } else {
        Gl().FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, texture->ImageTarget(view.desc.FirstArraySlice),
                                  texture->texture,
                                  texture->Multisampled() ? 0 : static_cast<GLint>(view.desc.MipSlice));
    }
    return true;
}

GLenum DepthAttachment(const GpuObject *viewObject) {
    // DXGI_FORMAT_D24_UNORM_S8_UINT is the only format here that gets the combined
    // depth-and-stencil attachment. Other depth formats attach as depth only.
    const ViewImpl &view = ViewOf(static_cast<const ID3D11View *>(viewObject));
    const auto *texture = static_cast<const Texture2DImpl *>(view.resource);
    return texture->format->format == DXGI_FORMAT_D24_UNORM_S8_UINT ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

Framebuffer *DeviceImpl::FindFramebuffer(const std::array<const GpuObject *, 9> &views) {
    // Slots 0 to 7 are colour targets and slot 8 is the depth view. A framebuffer is found by the
    // exact tuple of views, or built and cached, and either way it is left bound to
    // GL_DRAW_FRAMEBUFFER.
    for (Framebuffer &framebuffer : framebuffers) {
        if (framebuffer.views == views) {
            return &framebuffer;
        }
    }
    Framebuffer framebuffer;
    framebuffer.views = views;
    Gl().GenFramebuffers(1, &framebuffer.name);
    Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer.name);
    GLenum buffers[8];
    int count = 0;
    // A draw buffer is set only where its target attached below the device's target limit, and
    // count becomes the highest such slot plus one. Targets 0 and 2 give {C0, NONE, C2} with count
    // 3. With no target at all, one GL_NONE is still passed.
    for (int i = 0; i < 8; ++i) {
        buffers[i] = GL_NONE;
        if (views[i] != nullptr && i < core.maxRenderTargets &&
            AttachView(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), views[i])) {
            buffers[i] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
            count = i + 1;
        }
    }
    if (views[8] != nullptr) {
        AttachView(DepthAttachment(views[8]), views[8]);
    }
    Gl().DrawBuffers(std::max(count, 1), buffers);
    // Incomplete framebuffers are cached as well, so a failing set of views is logged once and
    // every PrepareDraw with it fails.
    framebuffer.complete = Gl().CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!framebuffer.complete) {
        LogText("OpenGL framebuffer incomplete\n");
    }
    framebuffers.push_back(framebuffer);
    return &framebuffers.back();
}

void ApplyBlend(const ContextState &s) {
    // Without a blend state, a default-built description stands in. Each target gets its own
    // enable and its own write mask, with bits 1, 2, 4 and 8 for red, green, blue and alpha. A
    // target uses its own description only when IndependentBlendEnable is set, and target 0's
    // otherwise.
    const D3D11_BLEND_DESC fallback;
    const D3D11_BLEND_DESC &desc = s.blend != nullptr ? s.blend->desc : fallback;
    // Factors and operations are shared by all targets in OpenGL 3.3; target 0 rules.
    const D3D11_RENDER_TARGET_BLEND_DESC &first = desc.RenderTarget[0];
    for (int i = 0; i < core.maxRenderTargets && i < 8; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC &target = desc.RenderTarget[desc.IndependentBlendEnable ? i : 0];
        if (target.BlendEnable) {
            Gl().Enablei(GL_BLEND, static_cast<GLuint>(i));
        } else {
            Gl().Disablei(GL_BLEND, static_cast<GLuint>(i));
        }
        const uint8_t mask = target.RenderTargetWriteMask;
        Gl().ColorMaski(static_cast<GLuint>(i), (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    }
    Gl().BlendFuncSeparate(BlendFactor(first.SrcBlend), BlendFactor(first.DestBlend), BlendFactor(first.SrcBlendAlpha),
                           BlendFactor(first.DestBlendAlpha));
    Gl().BlendEquationSeparate(BlendOperation(first.BlendOp), BlendOperation(first.BlendOpAlpha));
    Gl().BlendColor(s.blendFactor[0], s.blendFactor[1], s.blendFactor[2], s.blendFactor[3]);
}

void ApplyDepthStencil(const ContextState &s) {
    // Without a state, a default-built description stands in. The stencil reference is cut to its
    // low 8 bits, the stencil width of the one stencil format here. Front and back faces keep
    // their own function and operations but share the read and write masks.
    const D3D11_DEPTH_STENCIL_DESC fallback;
    const D3D11_DEPTH_STENCIL_DESC &desc = s.depthStencil != nullptr ? s.depthStencil->desc : fallback;
    if (desc.DepthEnable) {
        Gl().Enable(GL_DEPTH_TEST);
    } else {
        Gl().Disable(GL_DEPTH_TEST);
    }
    Gl().DepthMask(desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    Gl().DepthFunc(CompareFunction(desc.DepthFunc));
    if (desc.StencilEnable) {
        Gl().Enable(GL_STENCIL_TEST);
    } else {
        Gl().Disable(GL_STENCIL_TEST);
    }
    const GLint ref = static_cast<GLint>(s.stencilRef & 0xFF);
    const D3D11_DEPTH_STENCILOP_DESC *faces[2] = {&desc.FrontFace, &desc.BackFace};
    const GLenum glFaces[2] = {GL_FRONT, GL_BACK};
    for (int i = 0; i < 2; ++i) {
        Gl().StencilFuncSeparate(glFaces[i], CompareFunction(faces[i]->StencilFunc), ref, desc.StencilReadMask);
        Gl().StencilOpSeparate(glFaces[i], StencilOperation(faces[i]->StencilFailOp),
                               StencilOperation(faces[i]->StencilDepthFailOp),
                               StencilOperation(faces[i]->StencilPassOp));
    }
    Gl().StencilMask(desc.StencilWriteMask);
}

void ApplyRasterizer(const ContextState &s) {
    // Without a state, a default-built description stands in. With depth clipping off, depth
    // clamping is turned on instead. DepthBias becomes the offset units and SlopeScaledDepthBias
    // the factor, and the offset applies to filled polygons only.
    const D3D11_RASTERIZER_DESC fallback;
    const D3D11_RASTERIZER_DESC &desc = s.rasterizer != nullptr ? s.rasterizer->desc : fallback;
    if (desc.CullMode == D3D11_CULL_NONE) {
        Gl().Disable(GL_CULL_FACE);
    } else {
        Gl().Enable(GL_CULL_FACE);
        Gl().CullFace(desc.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // Targets are drawn with y flipped, which turns the winding around.
    Gl().FrontFace(desc.FrontCounterClockwise ? GL_CW : GL_CCW);
    Gl().PolygonMode(GL_FRONT_AND_BACK, desc.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (desc.DepthClipEnable) {
        Gl().Disable(GL_DEPTH_CLAMP);
    } else {
        Gl().Enable(GL_DEPTH_CLAMP);
    }
    if (desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0) {
        Gl().Enable(GL_POLYGON_OFFSET_FILL);
        Gl().PolygonOffset(desc.SlopeScaledDepthBias, static_cast<float>(desc.DepthBias));
    } else {
        Gl().Disable(GL_POLYGON_OFFSET_FILL);
    }
    if (desc.MultisampleEnable) {
        Gl().Enable(GL_MULTISAMPLE);
    } else {
        Gl().Disable(GL_MULTISAMPLE);
    }
}

GLuint TextureName(const ID3D11Resource *resource, GLenum *target) {
    // For any other kind it returns 0 and leaves *target alone, so the caller binds name 0 on its
    // default target.
    if (resource->Kind() == GpuObjectKind::Texture2D) {
        const auto *texture = static_cast<const Texture2DImpl *>(resource);
        *target = texture->Target();
        return texture->texture;
    }
    if (resource->Kind() == GpuObjectKind::Texture3D) {
        *target = GL_TEXTURE_3D;
        return static_cast<const Texture3DImpl *>(resource)->texture;
    }
    return 0;
}

bool ContextImpl::PrepareDraw() {
    // Turns dirty state into GL calls in a fixed order, with the program first because the input
    // step reads its inputs. It returns false when there is no device, no current context, no
    // program or an incomplete framebuffer. The failing step's flag stays set, so the next draw
    // tries it again.
    if (liveDevice == nullptr || !EnsureCurrent()) {
        return false;
    }
    ContextState &s = state;
    if ((dirty & kDirtyProgram) != 0 || program == nullptr) {
        program = liveDevice->FindProgram(s.vs, s.gs, s.ps);
        if (program == nullptr) {
            return false;
        }
        // FindProgram may already have made a new program current and recorded it in boundProgram,
        // which saves a second bind here.
        if (boundProgram != program->name) {
            Gl().UseProgram(program->name);
            boundProgram = program->name;
        }
        dirty &= ~kDirtyProgram;
    }
    if ((dirty & kDirtyTargets) != 0) {
        std::array<const GpuObject *, 9> views{};
        std::copy(std::begin(s.targets), std::end(s.targets), views.begin());
        views[8] = s.depth;
        Framebuffer *framebuffer = liveDevice->FindFramebuffer(views);
        Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer->name);
        if (!framebuffer->complete) {
            return false;
        }
        dirty &= ~kDirtyTargets;
    }
    if ((dirty & kDirtyViewport) != 0) {
        const D3D11_VIEWPORT &v = s.viewport;
        // The viewport's floating-point corner and size are cut to whole pixels.
        Gl().Viewport(static_cast<GLint>(v.TopLeftX), static_cast<GLint>(v.TopLeftY), static_cast<GLsizei>(v.Width),
                      static_cast<GLsizei>(v.Height));
        Gl().DepthRange(v.MinDepth, v.MaxDepth);
    }
    if ((dirty & kDirtyBlend) != 0) {
        ApplyBlend(s);
    }
    if ((dirty & kDirtyDepth) != 0) {
        ApplyDepthStencil(s);
    }
    if ((dirty & kDirtyRasterizer) != 0) {
        ApplyRasterizer(s);
    }
    if ((dirty & kDirtyBuffers) != 0) {
        for (int i = 0; i < kVsSlots; ++i) {
            Gl().BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), s.vsBuffers[i] ? s.vsBuffers[i]->name : 0);
            Gl().BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(kPsBindingBase + i),
                                s.psBuffers[i] ? s.psBuffers[i]->name : 0);
        }
    }
    if ((dirty & kDirtyResources) != 0) {
        // Only units whose resource changed are touched. The old texture is unbound from its own
        // target first, because a unit holds one texture per target and the new resource may use
        // another, as when a 3D texture replaces a 2D one.
        const int units = std::min(core.maxTextureUnits, kResourceSlots);
        for (int i = 0; i < units; ++i) {
            if (s.resources[i] == boundResources[i]) {
                continue;
            }
            Gl().ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
            if (boundResources[i] != nullptr) {
                Gl().BindTexture(boundTargets[i], 0);
            }
            boundResources[i] = s.resources[i];
            if (s.resources[i] != nullptr) {
                GLenum target = GL_TEXTURE_2D;
                const GLuint name = TextureName(ViewOf(s.resources[i]).resource, &target);
                Gl().BindTexture(target, name);
                boundTargets[i] = target;
            }
        }
    }
    if ((dirty & kDirtySamplers) != 0) {
        for (int i = 0; i < kSamplerSlots && i < core.maxTextureUnits; ++i) {
            Gl().BindSampler(static_cast<GLuint>(i), s.samplers[i] ? s.samplers[i]->name : 0);
        }
    }
    if ((dirty & kDirtyInput) != 0) {
        Gl().BindVertexArray(liveDevice->vertexArray);
        // Each layout element finds the program input that has its semantic name, and the last
        // such input wins. Elements the program does not read, and locations outside 0 to 31, are
        // skipped, since the enabled arrays are kept as a 32-bit mask. The attribute pointer is
        // the byte offset s.offset plus element.offset into the bound vertex buffer, and every
        // element uses the one stride.
        uint32_t enabled = 0;
        if (s.layout != nullptr && s.vertexBuffer != nullptr && s.vertexBuffer->name != 0) {
            Gl().BindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer->name);
            for (const InputElement &element : s.layout->elements) {
                GLint location = -1;
                for (const auto &input : program->inputs) {
                    if (input.first == element.semantic) {
                        location = input.second;
                    }
                }
                if (location < 0 || location >= 32) {
                    continue;
                }
                const auto *pointer = reinterpret_cast<const void *>(static_cast<uintptr_t>(s.offset + element.offset));
                if (element.format.integer) {
                    Gl().VertexAttribIPointer(static_cast<GLuint>(location), element.format.size, element.format.type,
                                              static_cast<GLsizei>(s.stride), pointer);
                } else {
                    Gl().VertexAttribPointer(static_cast<GLuint>(location), element.format.size, element.format.type,
                                             element.format.normalised, static_cast<GLsizei>(s.stride), pointer);
                }
                enabled |= 1u << location;
            }
        }
        // Only arrays whose state differs from the previous draw's mask in enabledInputs are
        // enabled or disabled.
        for (GLuint i = 0; i < 32; ++i) {
            const uint32_t bit = 1u << i;
            if ((enabled & bit) != 0 && (enabledInputs & bit) == 0) {
                Gl().EnableVertexAttribArray(i);
            } else if ((enabled & bit) == 0 && (enabledInputs & bit) != 0) {
                Gl().DisableVertexAttribArray(i);
            }
        }
        enabledInputs = enabled;
        // The element buffer binding belongs to the vertex array object, so it is set after that
        // array is bound.
        Gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer != nullptr ? s.indexBuffer->name : 0);
    }
    // Clears every flag at once, including flags that no step above reads.
    dirty = 0;
    return true;
}

// GL_POINTS is 0, so an unknown topology answers a value no draw mode has.

GLenum Topology(int topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return GL_TRIANGLES;
    default:
        return kNoTopology;
    }
}

ContextImpl *Context(ID3D11DeviceContext *context) {
    // Casts to the single context implementation without any check.
    return static_cast<ContextImpl *>(context);
}

// Binds a framebuffer with one view for a clear, a copy or a read.
void BindSingleView(GLenum target, const ID3D11View *view, bool depth) {
    std::array<const GpuObject *, 9> views{};
    // A depth view takes slot 8 and any other view colour slot 0, so the framebuffer cache serves
    // these binds too. The GL binding no longer matches the context's targets, so they are marked
    // dirty.
    views[depth ? 8 : 0] = view;
    Framebuffer *framebuffer = liveDevice->FindFramebuffer(views);
    Gl().BindFramebuffer(target, framebuffer->name);
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyTargets;
    }
}

// Attaches one mip level of a texture to a scratch framebuffer.
bool BindScratch(GLenum target, int index, const Texture2DImpl *texture, uint32_t level, uint32_t slice) {
    // Depth textures are refused. index picks one of the device's two scratch framebuffers, so a
    // copy can hold its source and its destination at the same time. The result is whether the
    // framebuffer is complete.
    if (texture->format->depth) {
        return false;
    }
    Gl().BindFramebuffer(target, liveDevice->scratchFramebuffers[index]);
    Gl().FramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, texture->ImageTarget(slice), texture->texture,
                              texture->Multisampled() ? 0 : static_cast<GLint>(level));
    if (target == GL_READ_FRAMEBUFFER) {
        Gl().ReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        Gl().DrawBuffers(1, &buffer);
    }
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyTargets;
    }
    return Gl().CheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

uint32_t RowBytes(const Texture2DImpl *texture, uint32_t level) {
    // Bytes in one unpadded row of the level: the mip width times the pixel size.
    return MipSize(texture->desc.Width, level) * static_cast<uint32_t>(texture->format->bytes);
}

void SetUnpackPitch(uint32_t rowPitch, int bytes, uint32_t imageRows) {
    // Alignment 1 allows rows at any byte pitch. The row length in pixels is used when the pitch
    // is a whole number of pixels, and 0, meaning tight rows, otherwise. A pitch of 1024 with
    // 4-byte pixels gives 256, and a pitch of 0 gives 0. imageRows sets a 3D image's slice height.
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Gl().PixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch % static_cast<uint32_t>(bytes) == 0
                                               ? static_cast<GLint>(rowPitch / static_cast<uint32_t>(bytes))
                                               : 0);
    Gl().PixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(imageRows));
}

// A texture's GL binding changed behind the context: its resource slots are
// bound again on the next draw.
void ForgetBoundResources(uint32_t moreDirty) {
    // Clearing the record makes the next PrepareDraw bind every unit again, because some GL
    // texture binding on the active unit has changed.
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyResources | moreDirty;
        std::fill(std::begin(liveContext->boundResources), std::end(liveContext->boundResources), nullptr);
    }
}

void UploadLevel(const Texture2DImpl *texture, uint32_t level, const void *data, uint32_t rowPitch, uint32_t slice) {
    // Replaces one whole level of one slice. Binding the texture for this changes the active unit,
    // so the context's record of bound resources is dropped.
    SetUnpackPitch(rowPitch, texture->format->bytes, 0);
    Gl().BindTexture(texture->Target(), texture->texture);
    Gl().TexSubImage2D(texture->ImageTarget(slice), static_cast<GLint>(level), 0, 0,
                       static_cast<GLsizei>(MipSize(texture->desc.Width, level)),
                       static_cast<GLsizei>(MipSize(texture->desc.Height, level)), texture->format->pixelFormat,
                       texture->format->type, data);
    ForgetBoundResources();
}

void ReadLevel(const Texture2DImpl *source, uint32_t level, void *data, uint32_t slice) {
    // Reads the whole level into data as tight rows of RowBytes each. Nothing is written when the
    // texture is a depth texture or the scratch framebuffer is incomplete.
    if (!BindScratch(GL_READ_FRAMEBUFFER, 0, source, level, slice)) {
        return;
    }
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    Gl().PixelStorei(GL_PACK_ROW_LENGTH, 0);
    Gl().ReadPixels(0, 0, static_cast<GLsizei>(MipSize(source->desc.Width, level)),
                    static_cast<GLsizei>(MipSize(source->desc.Height, level)), source->format->pixelFormat,
                    source->format->type, data);
}

ID3D11Resource *ResourceAndLevel(ID3D11Resource *resource, uint32_t subresource, uint32_t *level) {
    // The level is the subresource modulo the mip count, so with 4 levels subresource 6 is level 2
    // of slice 1. Null and non-2D resources give level 0, and max keeps a mip count of 0 from
    // dividing by zero.
    if (resource != nullptr && resource->Kind() == GpuObjectKind::Texture2D) {
        const auto *texture = static_cast<const Texture2DImpl *>(resource);
        *level = subresource % std::max<uint32_t>(1, texture->desc.MipLevels);
    } else {
        *level = 0;
    }
    return resource;
}

} // namespace d3d11_face

// ---------------------------------------------------------------------------
// Texture and view descriptions

void ID3D11Texture2D::GetDesc(D3D11_TEXTURE2D_DESC *desc) const {
    *desc = static_cast<const Texture2DImpl *>(this)->desc;
}

void ID3D11View::GetResource(ID3D11Resource **resource) const {
    *resource = ViewOf(this).resource;
    // The caller gets a reference of its own and must release it.
    if (*resource != nullptr) {
        (*resource)->AddRef();
    }
}

void ID3D11View::GetDesc(D3D11_VIEW_DESC *desc) const {
    *desc = ViewOf(this).desc;
}

// ---------------------------------------------------------------------------
// Device

HRESULT ID3D11Device::CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                   ID3D11Buffer **out) {
    // The out pointer is cleared first, so the caller holds null after any failure.
    if (out != nullptr) {
        *out = nullptr;
    }
    // A buffer must be 1 byte to 1 GiB long, and a constant buffer a multiple of 16 bytes: 48
    // passes, 40 does not. An immutable buffer needs initial data.
    if (desc == nullptr || out == nullptr || desc->ByteWidth == 0 || desc->ByteWidth > (1u << 30) ||
        ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 && desc->ByteWidth % 16 != 0)) {
        return E_INVALIDARG;
    }
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr)) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *buffer = new BufferImpl;
    buffer->desc = *desc;
    const void *data = initial != nullptr ? initial->pSysMem : nullptr;
    // Staging buffers get no GL name. They are zero-filled process memory, with any initial data
    // copied in.
    if (desc->Usage == D3D11_USAGE_STAGING) {
        buffer->memory.assign(desc->ByteWidth, 0);
        if (data != nullptr) {
            std::memcpy(buffer->memory.data(), data, desc->ByteWidth);
        }
        *out = buffer;
        return S_OK;
    }
    // Clears any earlier GL error, so the check after BufferData reports only these calls.
    TakeGlError();
    Gl().GenBuffers(1, &buffer->name);
    // The copy-write target keeps the context's array, element and uniform buffer bindings as they
    // were.
    Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    Gl().BufferData(GL_COPY_WRITE_BUFFER, desc->ByteWidth, data,
                    desc->Usage == D3D11_USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: buffer creation failed\n");
        // The half-built object is released, and the out pointer stays null.
        buffer->Release();
        return result;
    }
    *out = buffer;
    return S_OK;
}

HRESULT ID3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                      ID3D11Texture2D **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    const FormatInfo *format = FindFormat(desc->Format);
    const uint32_t limit = static_cast<uint32_t>(core.maxTextureSize);
    const uint32_t samples = desc->SampleDesc.Count;
    // Size must be within the GL limit and MipLevels at most the full chain. A multisampled
    // texture needs exactly one level and at most the core's sample count for its kind, colour or
    // depth. Sample count 0 is rejected.
    if (format == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > limit || desc->Height > limit ||
        samples == 0 || (samples > 1 && desc->MipLevels > 1) ||
        desc->MipLevels > FullMipCount(desc->Width, desc->Height) ||
        (samples > 1 && static_cast<int>(samples) > (format->depth ? core.maxDepthSamples : core.maxColourSamples))) {
        return E_INVALIDARG;
    }
    // Compressed textures are sampled only: no render target, no processor copy, one sample.
    if (format->blockBytes != 0 &&
        (samples > 1 || desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC ||
         (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) != 0)) {
        return E_INVALIDARG;
    }
    // A cube is six square, single-sampled colour slices; other textures have one slice.
    const bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    if (cube ? desc->ArraySize != 6 || desc->Width != desc->Height || samples != 1 || format->depth
             : desc->ArraySize != 1) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *texture = new Texture2DImpl;
    texture->desc = *desc;
    // A MipLevels of 0 asks for the full chain, and the stored description keeps the resolved
    // count.
    texture->desc.MipLevels = desc->MipLevels == 0 ? FullMipCount(desc->Width, desc->Height) : desc->MipLevels;
    texture->format = format;
    const uint32_t levels = texture->desc.MipLevels;
    const uint32_t slices = texture->Slices();
    if (desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC) {
        // Staging and dynamic textures keep one zero-filled tight image per subresource.
        // Subresources run through the levels of slice 0 first: with 3 levels, subresource 7 is
        // level 7 % 3 = 1 of slice 7 / 3 = 2.
        texture->memory.resize(static_cast<size_t>(levels) * slices);
        for (uint32_t sub = 0; sub < levels * slices; ++sub) {
            const uint32_t level = sub % levels;
            texture->memory[sub].assign(static_cast<size_t>(RowBytes(texture, level)) * MipSize(desc->Height, level),
                                        0);
        }
    }
    if (desc->Usage == D3D11_USAGE_STAGING) {
        if (initial != nullptr) {
            // Initial data is copied row by row from the caller's pitch into tight rows. A staging
            // texture then returns without any GL object.
            for (uint32_t sub = 0; sub < levels * slices; ++sub) {
                const uint32_t level = sub % levels;
                const uint32_t row = RowBytes(texture, level);
                for (uint32_t y = 0; y < MipSize(desc->Height, level); ++y) {
                    std::memcpy(texture->memory[sub].data() + static_cast<size_t>(y) * row,
                                static_cast<const uint8_t *>(initial[sub].pSysMem) +
                                    static_cast<size_t>(y) * initial[sub].SysMemPitch,
                                row);
                }
            }
        }
        *out = texture;
        return S_OK;
    }
    TakeGlError();
    // A depth texture that is never sampled becomes a renderbuffer, and AttachView attaches it as
    // one.
    const bool depthOnly = format->depth && (desc->BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0;
    if (depthOnly) {
        Gl().GenRenderbuffers(1, &texture->renderbuffer);
        Gl().BindRenderbuffer(GL_RENDERBUFFER, texture->renderbuffer);
        Gl().RenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? static_cast<GLsizei>(samples) : 0,
                                            format->internal, static_cast<GLsizei>(desc->Width),
                                            static_cast<GLsizei>(desc->Height));
    } else {
        Gl().GenTextures(1, &texture->texture);
        Gl().BindTexture(texture->Target(), texture->texture);
        if (samples > 1) {
            Gl().TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLsizei>(samples), format->internal,
                                       static_cast<GLsizei>(desc->Width), static_cast<GLsizei>(desc->Height), GL_TRUE);
        } else {
            // Base and maximum level bound the chain to the levels created here, so a texture with
            // fewer than the full mips still samples as complete.
            Gl().TexParameteri(texture->Target(), GL_TEXTURE_BASE_LEVEL, 0);
            Gl().TexParameteri(texture->Target(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
            for (uint32_t sub = 0; sub < levels * slices; ++sub) {
                const uint32_t level = sub % levels;
                const void *data = initial != nullptr ? initial[sub].pSysMem : nullptr;
                // Compressed levels need their byte size, so a level without data gets zero-filled
                // blocks. Pitched rows are packed tight, since this path has no unpack pitch, and
                // the unpack state is reset to tight first.
                if (format->blockBytes != 0) {
                    const uint32_t w = MipSize(desc->Width, level);
                    const uint32_t h = MipSize(desc->Height, level);
                    std::vector<uint8_t> blocks =
                        data != nullptr ? PackBlockRows(format->blockBytes, data, initial[sub].SysMemPitch, w, h)
                                        : std::vector<uint8_t>(BlockImageBytes(format->blockBytes, w, h), 0);
                    SetUnpackPitch(0, 1, 0);
                    Gl().CompressedTexImage2D(texture->ImageTarget(sub / levels), static_cast<GLint>(level),
                                              format->internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                                              static_cast<GLsizei>(blocks.size()), blocks.data());
                    continue;
                }
                // Without data, TexImage2D only allocates the level, so no unpack pitch is set for
                // it.
                if (data != nullptr) {
                    SetUnpackPitch(initial[sub].SysMemPitch, format->bytes, 0);
                }
                Gl().TexImage2D(texture->ImageTarget(sub / levels), static_cast<GLint>(level),
                                static_cast<GLint>(format->internal), static_cast<GLsizei>(MipSize(desc->Width, level)),
                                static_cast<GLsizei>(MipSize(desc->Height, level)), 0, format->pixelFormat,
                                format->type, data);
            }
        }
        // The binding above changed the active unit's texture.
        ForgetBoundResources();
    }
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: texture creation failed\n");
        texture->Release();
        return result;
    }
    *out = texture;
    return S_OK;
}

HRESULT ID3D11Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                      ID3D11Texture3D **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    const FormatInfo *format = desc != nullptr ? FindFormat(desc->Format) : nullptr;
    const uint32_t limit = static_cast<uint32_t>(core.max3DTextureSize);
    // A 3D texture has one mip level, is a colour format, is not compressed and is not staging.
    // Every side must be within the GL 3D limit.
    if (out == nullptr || format == nullptr || format->depth || format->blockBytes != 0 || desc->Width == 0 ||
        desc->Height == 0 || desc->Depth == 0 || desc->Width > limit || desc->Height > limit || desc->Depth > limit ||
        desc->MipLevels > 1 || desc->Usage == D3D11_USAGE_STAGING) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *texture = new Texture3DImpl;
    texture->desc = *desc;
    texture->desc.MipLevels = 1;
    texture->format = format;
    TakeGlError();
    Gl().GenTextures(1, &texture->texture);
    Gl().BindTexture(GL_TEXTURE_3D, texture->texture);
    Gl().TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    const void *data = initial != nullptr ? initial->pSysMem : nullptr;
    if (data != nullptr) {
        // The image height is the slice pitch over the row pitch: 256-byte rows with a 65536-byte
        // slice pitch give 256 rows per slice.
        SetUnpackPitch(initial->SysMemPitch, format->bytes,
                       initial->SysMemPitch != 0 ? initial->SysMemSlicePitch / initial->SysMemPitch : 0);
    }
    Gl().TexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(format->internal), static_cast<GLsizei>(desc->Width),
                    static_cast<GLsizei>(desc->Height), static_cast<GLsizei>(desc->Depth), 0, format->pixelFormat,
                    format->type, data);
    ForgetBoundResources();
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: 3D texture creation failed\n");
        texture->Release();
        return result;
    }
    *out = texture;
    return S_OK;
}

namespace {

// Builds a view that holds a reference to its resource. For a 2D texture, the texture needs the
// bind flag of the view's kind, and the mip and first slice must exist. An unknown format takes
// the texture's format, and with no description the dimension follows the texture (cube, then
// multisampled, then plain 2D). A 3D texture allows only shader resource views, in its own format.
template <class Impl, class Out>
HRESULT MakeView(ID3D11Resource *resource, const D3D11_VIEW_DESC *desc, uint32_t needBind, Out **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (resource == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    D3D11_VIEW_DESC resolved = desc != nullptr ? *desc : D3D11_VIEW_DESC{};
    if (resource->Kind() == GpuObjectKind::Texture2D) {
        const auto *texture = static_cast<const Texture2DImpl *>(resource);
        if ((texture->desc.BindFlags & needBind) == 0 || resolved.MipSlice >= texture->desc.MipLevels ||
            resolved.FirstArraySlice >= texture->Slices()) {
            return E_INVALIDARG;
        }
        if (resolved.Format == DXGI_FORMAT_UNKNOWN) {
            resolved.Format = texture->desc.Format;
        }
        if (desc == nullptr) {
            resolved.ViewDimension = texture->Cube()           ? D3D11_DIMENSION_TEXTURECUBE
                                     : texture->Multisampled() ? D3D11_DIMENSION_TEXTURE2DMS
                                                               : D3D11_DIMENSION_TEXTURE2D;
        }
    } else if (resource->Kind() == GpuObjectKind::Texture3D) {
        const auto *texture = static_cast<const Texture3DImpl *>(resource);
        if ((texture->desc.BindFlags & needBind) == 0 || needBind != D3D11_BIND_SHADER_RESOURCE) {
            return E_INVALIDARG;
        }
        resolved.Format = texture->desc.Format;
        resolved.ViewDimension = D3D11_DIMENSION_TEXTURE3D;
    } else {
        return E_INVALIDARG;
    }
    auto *view = new Impl;
    view->view.resource = resource;
    view->view.desc = resolved;
    resource->AddRef();
    *out = view;
    return S_OK;
}

} // namespace

HRESULT ID3D11Device::CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                               ID3D11ShaderResourceView **out) {
    return MakeView<ShaderResourceViewImpl>(resource, desc, D3D11_BIND_SHADER_RESOURCE, out);
}

HRESULT ID3D11Device::CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                             ID3D11RenderTargetView **out) {
    return MakeView<RenderTargetViewImpl>(resource, desc, D3D11_BIND_RENDER_TARGET, out);
}

HRESULT ID3D11Device::CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                             ID3D11DepthStencilView **out) {
    return MakeView<DepthStencilViewImpl>(resource, desc, D3D11_BIND_DEPTH_STENCIL, out);
}

HRESULT ID3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *code,
                                        size_t length, ID3D11InputLayout **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (elements == nullptr || out == nullptr || count == 0 || count > 32 || code == nullptr || length == 0) {
        return E_INVALIDARG;
    }
    auto *layout = new InputLayoutImpl;
    // Elements may come only from input slot 0, must have a semantic name and need a format that
    // FindAttributeFormat knows. The first bad element releases the layout.
    for (uint32_t i = 0; i < count; ++i) {
        InputElement element;
        if (elements[i].SemanticName == nullptr || elements[i].InputSlot != 0 ||
            !FindAttributeFormat(elements[i].Format, &element.format)) {
            layout->Release();
            return E_INVALIDARG;
        }
        // The semantic name with its index, so "TEXCOORD" with index 1 becomes "TEXCOORD1".
        // PrepareDraw and the signature check match on that name.
        element.semantic = std::string(elements[i].SemanticName) + std::to_string(elements[i].SemanticIndex);
        element.offset = elements[i].AlignedByteOffset;
        layout->elements.push_back(std::move(element));
    }
    // Every input of the shader's signature needs an element of the same kind
    // (integer or float); elements the shader does not read are allowed.
    const std::string source(static_cast<const char *>(code), strnlen(static_cast<const char *>(code), length));
    for (const DeclaredInput &input : DeclaredInputs(source)) {
        const auto match = std::find_if(layout->elements.begin(), layout->elements.end(),
                                        [&](const InputElement &e) { return e.semantic == input.name; });
        if (match == layout->elements.end() || match->format.integer != input.integer) {
            layout->Release();
            return E_INVALIDARG;
        }
    }
    *out = layout;
    return S_OK;
}

namespace {

// The code is GLSL text that ends at its first NUL or at length. The flipped compile is made at
// once, and a failure releases the new shader and gives E_FAIL. A vertex shader's unflipped
// compile is made later by FindProgram, when it first meets a geometry shader.
template <class Impl, class Out> HRESULT MakeShader(GLenum stage, const void *code, size_t length, Out **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (code == nullptr || length == 0 || out == nullptr) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *shader = new Impl;
    shader->shader.stage = stage;
    shader->shader.source.assign(static_cast<const char *>(code), strnlen(static_cast<const char *>(code), length));
    shader->shader.flipped = CompileShader(stage, shader->shader.source, true);
    if (shader->shader.flipped == 0) {
        shader->Release();
        return E_FAIL;
    }
    *out = shader;
    return S_OK;
}

} // namespace

HRESULT ID3D11Device::CreateVertexShader(const void *code, size_t length, ID3D11ClassLinkage *,
                                         ID3D11VertexShader **out) {
    return MakeShader<VertexShaderImpl>(GL_VERTEX_SHADER, code, length, out);
}

HRESULT ID3D11Device::CreateGeometryShader(const void *code, size_t length, ID3D11ClassLinkage *,
                                           ID3D11GeometryShader **out) {
    return MakeShader<GeometryShaderImpl>(GL_GEOMETRY_SHADER, code, length, out);
}

HRESULT ID3D11Device::CreatePixelShader(const void *code, size_t length, ID3D11ClassLinkage *,
                                        ID3D11PixelShader **out) {
    return MakeShader<PixelShaderImpl>(GL_FRAGMENT_SHADER, code, length, out);
}

HRESULT ID3D11Device::CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    // All eight targets are checked, even when IndependentBlendEnable is off and only target 0 is
    // used. BlendOperation gives 0 for an operation it does not know.
    for (const D3D11_RENDER_TARGET_BLEND_DESC &target : desc->RenderTarget) {
        if (!KnownBlendFactor(target.SrcBlend) || !KnownBlendFactor(target.DestBlend) ||
            !KnownBlendFactor(target.SrcBlendAlpha) || !KnownBlendFactor(target.DestBlendAlpha) ||
            BlendOperation(target.BlendOp) == 0 || BlendOperation(target.BlendOpAlpha) == 0) {
            return E_INVALIDARG;
        }
    }
    auto *state = new BlendStateImpl;
    state->desc = *desc;
    *out = state;
    return S_OK;
}

HRESULT ID3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    // The depth function must be one of the comparison functions, 1 to 8. The stencil functions
    // are not checked.
    if (desc == nullptr || out == nullptr || desc->DepthFunc < 1 || desc->DepthFunc > 8) {
        return E_INVALIDARG;
    }
    auto *state = new DepthStencilStateImpl;
    state->desc = *desc;
    *out = state;
    return S_OK;
}

HRESULT ID3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    // Fill and cull modes must lie within the known ranges. The rest is stored as given and read
    // by ApplyRasterizer.
    if (desc == nullptr || out == nullptr || desc->FillMode < D3D11_FILL_WIREFRAME ||
        desc->FillMode > D3D11_FILL_SOLID || desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK) {
        return E_INVALIDARG;
    }
    auto *state = new RasterizerStateImpl;
    state->desc = *desc;
    *out = state;
    return S_OK;
}

HRESULT ID3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    // Anisotropy is limited to 16, and each address mode must be one of the five known modes.
    if (desc == nullptr || out == nullptr || desc->MaxAnisotropy > 16 || desc->AddressU < 1 || desc->AddressU > 5 ||
        desc->AddressV < 1 || desc->AddressV > 5 || desc->AddressW < 1 || desc->AddressW > 5) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *state = new SamplerStateImpl;
    state->desc = *desc;
    TakeGlError();
    Gl().GenSamplers(1, &state->name);
    const GLuint s = state->name;
    const int filter = desc->Filter;
    // The filter bits pick the minification, magnification and mip filters, anisotropy and
    // comparison. D3D11_FILTER_MIN_MAG_MIP_LINEAR, 0x15, gives GL_LINEAR_MIPMAP_LINEAR and
    // GL_LINEAR. Minification is always mipmapped, which stays within the texture's own maximum
    // level.
    const bool minLinear = (filter & 0x10) != 0;
    const bool magLinear = (filter & 0x04) != 0;
    const bool mipLinear = (filter & 0x01) != 0;
    const bool anisotropic = (filter & 0x40) != 0;
    const GLint minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                      : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    Gl().SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
    Gl().SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    Gl().SamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressMode(desc->AddressU));
    Gl().SamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressMode(desc->AddressV));
    Gl().SamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressMode(desc->AddressW));
    Gl().SamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    Gl().SamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    Gl().SamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    Gl().SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    // Comparison filters sample as depth comparisons against the reference, using ComparisonFunc.
    if ((filter & 0x80) != 0) {
        Gl().SamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        Gl().SamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(CompareFunction(desc->ComparisonFunc)));
    }
    // Anisotropy is set only when the core reports the extension, and is at least 1.
    if (anisotropic && core.anisotropy) {
        Gl().SamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(std::max(1u, desc->MaxAnisotropy)));
    }
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: sampler creation failed\n");
        state->Release();
        return result;
    }
    *out = state;
    return S_OK;
}

namespace d3d11_face {

// Every known format can be a 2D texture. Depth formats add depth-stencil use, block formats add
// nothing more, and the other formats add render target and 3D texture use. Each narrowing entry
// for the format then masks the result down, so a depth format gives at most TEXTURE2D and
// DEPTH_STENCIL.
uint32_t FormatSupport(int format) {
    const FormatInfo *info = FindFormat(format);
    if (info == nullptr) {
        return 0;
    }
    uint32_t support =
        D3D11_FORMAT_SUPPORT_TEXTURE2D |
        (info->depth || info->blockBytes != 0 ? (info->depth ? D3D11_FORMAT_SUPPORT_DEPTH_STENCIL : 0u)
                                              : D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_TEXTURE3D);
    for (int i = 0; i < narrowingCount; ++i) {
        if (narrowings[i].format == format) {
            support &= narrowings[i].mask;
        }
    }
    return support;
}

} // namespace d3d11_face

HRESULT ID3D11Device::CheckFormatSupport(int format, uint32_t *support) {
    if (support == nullptr) {
        return E_INVALIDARG;
    }
    *support = FormatSupport(format);
    // A format with no support at all is a failure, and *support is then 0.
    return *support != 0 ? S_OK : E_FAIL;
}

HRESULT ID3D11Device::CheckMultisampleQualityLevels(int format, uint32_t sampleCount, uint32_t *levels) {
    const FormatInfo *info = FindFormat(format);
    if (levels == nullptr) {
        return E_INVALIDARG;
    }
    *levels = 0;
    if (info == nullptr || sampleCount == 0) {
        return E_FAIL;
    }
    // One quality level exists for a single sample, or for a power-of-two count within the core's
    // limit for the format's kind. With a limit of 8, a count of 4 gives 1 while 6 or 16 give 0.
    // An unsupported count still returns S_OK, with 0 levels.
    const uint32_t limit = static_cast<uint32_t>(info->depth ? core.maxDepthSamples : core.maxColourSamples);
    const bool powerOfTwo = (sampleCount & (sampleCount - 1)) == 0;
    if (sampleCount == 1 || (powerOfTwo && sampleCount <= limit)) {
        *levels = 1;
    }
    return S_OK;
}

HRESULT ID3D11Device::CreateDeferredContext(uint32_t, ID3D11DeviceContext **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return E_FAIL; // only the immediate context exists
}

HRESULT ID3D11Device::QueryInterface(GpuInterface which, void **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    // Only the DXGI device interface is offered, as a new object on each call.
    if (which != GpuInterface::DXGIDevice1) {
        return E_NOINTERFACE;
    }
    *out = static_cast<GpuObject *>(new IDXGIDevice1);
    return S_OK;
}

int ID3D11Device::GetFeatureLevel() const {
    return static_cast<const DeviceImpl *>(this)->level;
}

IDXGIDevice1::IDXGIDevice1() : GpuObject(GpuObjectKind::DxgiDevice) {}

HRESULT IDXGIDevice1::SetMaximumFrameLatency(uint32_t frames) {
    if (frames > 16) {
        return E_INVALIDARG;
    }
    // Above 16 frames is refused, and 0 sets the latency to 3.
    maximumFrameLatency = frames == 0 ? 3 : frames;
    return S_OK;
}
