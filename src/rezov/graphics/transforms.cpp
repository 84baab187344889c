/*
 * Keeps the transform and render state in Transforms: world, view, projection and viewport
 * matrices in double with float copies, the combined matrix, its lazily built inverse, and frustum
 * planes taken from the draw area. Each matrix setter flushes the batch, stores the matrix, clears
 * upToDate and recomputes the combined matrix at once; the camera calls build matrices and pass
 * them through these setters. The *Applied flags record what the device was last given, so
 * Begin3DProjection resends only what was displaced. Lights sit in a slot table addressed by
 * handles carrying slot, check byte and type tag, and ApplyLights packs the enabled ones into
 * consecutive device indices.
 */
#include "rezov/graphics/transforms.h"

#include <cmath>
#include <cstring>

#include "rezov/base/base_math.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"

TransformStateRecord Transforms{};
int32_t ModelDrawIdentityWorld = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The type tag in bits 26 to 30 of a light handle; CreateLight's 0xB00 << 18 places 11 there,
// above the check byte in bits 18 to 25.
constexpr int kLightTypeBits = 11;

// Called before each state change below, so vertices already queued are flushed under the state
// they were queued with.
void Flush() {
    Graphics_Platform_FlushVertexBatch(0);
}

// Keeps a pair's double matrix and its float copy in step; every MatrixPair write in this file
// goes through it.
void Store(MatrixPair *pair, const Matrix4x4D &matrix) {
    pair->d = matrix;
    ConvertMatrixDToF(&pair->f, matrix);
}

Matrix4x4D Identity() {
    Matrix4x4D m;
    CreateIdentityMatrixD(&m);
    return m;
}

// A target size of 0 or less counts as unset, and the screen size is used.
int TargetWidth() {
    return DrawSettings.targetWidth > 0 ? DrawSettings.targetWidth : ScreenWidth();
}

int TargetHeight() {
    return DrawSettings.targetHeight > 0 ? DrawSettings.targetHeight : ScreenHeight();
}

Vector3D Sub(Vector3D a, Vector3D b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// A plane through three points, turned so that `inside` lies in front of it.
PlaneD PlaneThrough(Vector3D a, Vector3D b, Vector3D c, Vector3D inside) {
    Vector3D normal;
    CrossVectorD(&normal, Sub(b, a), Sub(c, a));
    PlaneD plane;
    CreatePlaneFromPointNormalD(&plane, a, normal);
    // The plane is evaluated at the inside point, and a negative result flips all four
    // coefficients. Inside is then positive whatever the winding of a, b, c, which
    // TestBoxAgainstFrustum's negative-means-outside test relies on.
    if (plane.a * inside.x + plane.b * inside.y + plane.c * inside.z + plane.d < 0) {
        plane = {-plane.a, -plane.b, -plane.c, -plane.d};
    }
    return plane;
}

void UpdateFrustum() {
    const IntRect &area = DrawSettings.drawArea;
    // An empty area zeroes every plane. Each point then evaluates to 0, never below, so
    // TestBoxAgainstFrustum reports no box as outside.
    if (DrawSettings.emptyArea || area.right <= area.left || area.bottom <= area.top) {
        std::memset(Transforms.frustumPoints, 0, sizeof Transforms.frustumPoints);
        std::memset(Transforms.frustumPlanes, 0, sizeof Transforms.frustumPlanes);
        return;
    }
    // The area's screen corners are unprojected at depth 0 and 1. Index depth * 4 + row * 2 +
    // column puts depth 0 in p[0..3] and depth 1 in p[4..7], with p[0] at left, top. The average
    // of all eight is the inside point for every plane.
    const double xs[2] = {static_cast<double>(area.left), static_cast<double>(area.right)};
    const double ys[2] = {static_cast<double>(area.top), static_cast<double>(area.bottom)};
    Vector3D *p = Transforms.frustumPoints;
    Vector3D centre{0, 0, 0};
    for (int depth = 0; depth < 2; ++depth) {
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                Vector3D &point = p[depth * 4 + row * 2 + column];
                point = UnprojectPointWithWDivide({xs[column], ys[row], static_cast<double>(depth)});
                centre = {centre.x + point.x / 8, centre.y + point.y / 8, centre.z + point.z / 8};
            }
        }
    }
    PlaneD *planes = Transforms.frustumPlanes;
    planes[0] = PlaneThrough(p[0], p[1], p[2], centre); // near
    planes[1] = PlaneThrough(p[4], p[6], p[5], centre); // far
    planes[2] = PlaneThrough(p[0], p[2], p[4], centre); // left
    planes[3] = PlaneThrough(p[1], p[5], p[3], centre); // right
    planes[4] = PlaneThrough(p[0], p[4], p[1], centre); // top
    planes[5] = PlaneThrough(p[2], p[3], p[6], centre); // bottom
}

void UpdateCameraAngles() {
    const Vector3D d = Sub(Transforms.camera.target, Transforms.camera.position);
    CameraRecord &camera = Transforms.camera;
    // A direction with almost no horizontal part looks straight up or down, so the angles are set
    // directly instead of being taken from near-zero components.
    if (std::fabs(d.x) < 1e-8 && std::fabs(d.z) < 1e-8) {
        camera.verticalAngle = d.y > 0 ? kPi / 2 : -kPi / 2;
        camera.horizontalAngle = 0.0;
    } else {
        camera.verticalAngle = Atan2D(d.y, std::sqrt(d.x * d.x + d.z * d.z));
        camera.horizontalAngle = Atan2D(d.x, d.z);
    }
    camera.twistAngle = 0.0;
}

int SlotOf(int handle) {
    return handle & ((1 << 18) - 1);
}

// Kind 0 is the perspective case in UpdateCameraProjection; π/3 is a 60-degree field of view.
void ResetCamera() {
    CameraRecord &camera = Transforms.camera;
    camera = CameraRecord{};
    camera.kind = 0;
    camera.fieldOfView = kPi / 3;
    camera.orthoHeight = 1.0;
    camera.nearZ = 10.0;
    camera.farZ = 10000.0;
    camera.aspect = 1.0;
    camera.projection = Identity();
    camera.view = Identity();
    camera.up = {0, 1, 0};
}

} // namespace

// Chains world, view, projection and viewport into combined, keeping worldView and
// viewProjectionViewport along the way. The inverse is marked stale before UpdateFrustum runs,
// because the frustum unprojects through it and would otherwise use the old one.
void UpdateCombinedMatrices() {
    if (Transforms.upToDate) {
        return;
    }
    MultiplyMatrixD(&Transforms.worldView, Transforms.world.d, Transforms.view.d);
    Matrix4x4D projectionViewport;
    MultiplyMatrixD(&projectionViewport, Transforms.projection.d, Transforms.viewport.d);
    MultiplyMatrixD(&Transforms.viewProjectionViewport, Transforms.view.d, projectionViewport);
    Matrix4x4D combined;
    MultiplyMatrixD(&combined, Transforms.world.d, Transforms.viewProjectionViewport);
    Store(&Transforms.combined, combined);
    Transforms.inverseValid = 0;
    Transforms.upToDate = 1;
    UpdateFrustum();
}

Vector3D ProjectPointWithWDivide(Vector3D point) {
    UpdateCombinedMatrices();
    Vector3D out;
    double w = 1.0;
    // w goes in as 1 and comes back as the transformed fourth component, which then divides the
    // point.
    TransformVector4D(&out, &w, point, 1.0, Transforms.combined.d);
    return {out.x / w, out.y / w, out.z / w};
}

Vector3D UnprojectPointWithWDivide(Vector3D screen) {
    if (!Transforms.inverseValid) {
        Matrix4x4D inverse;
        // A singular combined matrix returns (-1, -1, -1) and leaves inverseValid clear, so the
        // next call tries again.
        if (InverseMatrixD(&inverse, Transforms.combined.d) < 0) {
            return {-1, -1, -1};
        }
        Store(&Transforms.combinedInverse, inverse);
        Transforms.inverseValid = 1;
    }
    Vector3D out;
    double w = 1.0;
    TransformVector4D(&out, &w, screen, 1.0, Transforms.combinedInverse.d);
    return {out.x / w, out.y / w, out.z / w};
}

// Returns 1 only when all eight corners lie outside one and the same plane, and 0 as soon as a
// corner is inside every plane. Example: all corners beyond the far plane leave common = 0b10 and
// give 1; corners split between the left and right outsides leave common 0 and give 0.
int TestBoxAgainstFrustum(const Vector3D points[8]) {
    unsigned common = 0x3F;
    for (int i = 0; i < 8; ++i) {
        unsigned bits = 0;
        for (int p = 0; p < 6; ++p) {
            const PlaneD &plane = Transforms.frustumPlanes[p];
            if (plane.a * points[i].x + plane.b * points[i].y + plane.c * points[i].z + plane.d < 0) {
                bits |= 1u << p;
            }
        }
        if (bits == 0) {
            return 0;
        }
        common &= bits;
    }
    return common != 0 ? 1 : 0;
}

int SetWorldMatrixD(const Matrix4x4D &matrix) {
    // The flush comes before the store so earlier geometry keeps the old matrix. The device copy
    // is sent, and worldApplied set, only while hardware is in use.
    Flush();
    Store(&Transforms.world, matrix);
    Transforms.upToDate = 0;
    UpdateCombinedMatrices();
    if (IsHardwareInUse()) {
        Graphics_Platform_ApplyWorldMatrix(Transforms.world.f);
        Transforms.worldApplied = 1;
    }
    return 0;
}

int SetWorldMatrix(const Matrix4x4F &matrix) {
    Matrix4x4D d;
    ConvertMatrixFToD(&d, matrix);
    return SetWorldMatrixD(d);
}

int SetViewMatrixD(const Matrix4x4D &matrix) {
    Flush();
    Store(&Transforms.view, matrix);
    Transforms.upToDate = 0;
    UpdateCombinedMatrices();
    if (IsHardwareInUse()) {
        Graphics_Platform_ApplyViewMatrix(Transforms.view.f);
        Transforms.viewApplied = 1;
    }
    return 0;
}

int SetViewMatrix(const Matrix4x4F &matrix) {
    Matrix4x4D d;
    ConvertMatrixFToD(&d, matrix);
    return SetViewMatrixD(d);
}

int SetProjectionMatrixD(const Matrix4x4D &matrix) {
    Flush();
    Store(&Transforms.projection, matrix);
    Transforms.upToDate = 0;
    UpdateCombinedMatrices();
    if (IsHardwareInUse()) {
        // The projection is resent with the 2D flag cleared, which marks the 3D projection as the
        // one the device holds.
        Flush();
        DrawSettings.projection2D = 0;
        Transforms.projectionApplied = 1;
        Graphics_Platform_ApplyProjectionMatrix();
    }
    return 0;
}

int SetViewportMatrixD(const Matrix4x4D &matrix) {
    Flush();
    Store(&Transforms.viewport, matrix);
    Transforms.upToDate = 0;
    UpdateCombinedMatrices();
    if (IsHardwareInUse()) {
        Graphics_Platform_ApplyProjectionMatrix();
        Transforms.viewApplied = 1;
    }
    return 0;
}

void UpdateCameraProjection() {
    CameraRecord &camera = Transforms.camera;
    if (camera.kind == 0 || camera.kind == 1) {
        // Kinds 0 and 1 rebuild the matrix from the camera's values; kind 2 keeps the stored one.
        // The aspect is target height over width times camera.aspect: 640 by 480 with factor 1
        // gives 0.75.
        const double aspect = static_cast<double>(TargetHeight()) / TargetWidth() * camera.aspect;
        Matrix4x4D projection = camera.projection;
        if (camera.kind == 0) {
            CreatePerspectiveMatrixD(&projection, camera.fieldOfView, camera.nearZ, camera.farZ, aspect);
        } else {
            CreateOrthoMatrixD(&projection, camera.orthoHeight, camera.nearZ, camera.farZ, aspect);
        }
        camera.projection = projection;
    }
    SetProjectionMatrixD(camera.projection);
}

int SetCameraPositionAndTargetD(Vector3D position, Vector3D target, Vector3D up) {
    CameraRecord &camera = Transforms.camera;
    camera.position = position;
    camera.target = target;
    const Vector3D direction = Sub(target, position);
    Vector3D side;
    Vector3D upright;
    // side is direction × up and upright is side × direction, so the stored up is at right angles
    // to the view direction before it is normalised.
    CrossVectorD(&side, direction, up);
    CrossVectorD(&upright, side, direction);
    NormalizeVectorD(&camera.up, upright);
    Matrix4x4D view;
    CreateLookAtMatrixD(&view, position, target, camera.up);
    // Going through SetViewMatrixD flushes and recomputes the combined matrix, as any view change
    // does.
    SetViewMatrixD(view);
    camera.view = view;
    UpdateCameraAngles();
    return 0;
}

int SetCameraPositionAndTarget(Vector3F position, Vector3F target, Vector3F up) {
    return SetCameraPositionAndTargetD({position.x, position.y, position.z}, {target.x, target.y, target.z},
                                       {up.x, up.y, up.z});
}

int SetCameraPerspectiveD(double fieldOfView) {
    Transforms.camera.kind = 0;
    Transforms.camera.fieldOfView = fieldOfView;
    UpdateCameraProjection();
    return 0;
}

int SetCameraPerspective(float fieldOfView) {
    return SetCameraPerspectiveD(fieldOfView);
}

int SetCameraOrthoD(double height) {
    Transforms.camera.kind = 1;
    Transforms.camera.orthoHeight = height;
    UpdateCameraProjection();
    return 0;
}

int SetCameraProjectionMatrixD(const Matrix4x4D &matrix) {
    // Kind 2 makes UpdateCameraProjection use this matrix as given, so later near, far or aspect
    // changes leave it untouched until the kind changes.
    Transforms.camera.kind = 2;
    Transforms.camera.projection = matrix;
    UpdateCameraProjection();
    return 0;
}

int SetCameraProjectionMatrix(const Matrix4x4F &matrix) {
    Matrix4x4D d;
    ConvertMatrixFToD(&d, matrix);
    return SetCameraProjectionMatrixD(d);
}

int ApplyProjectionMatrixRecordF(const Matrix4x4F &matrix) {
    return SetCameraProjectionMatrix(matrix);
}

int ApplyProjectionMatrixRecord(const Matrix4x4F &matrix) {
    return SetCameraProjectionMatrix(matrix);
}

int SetCameraNearFarD(double nearZ, double farZ) {
    Transforms.camera.nearZ = nearZ;
    Transforms.camera.farZ = farZ;
    UpdateCameraProjection();
    return 0;
}

int SetCameraNearFar(float nearZ, float farZ) {
    return SetCameraNearFarD(nearZ, farZ);
}

int SetCameraAspectD(double factor) {
    Transforms.camera.aspect = factor;
    UpdateCameraProjection();
    return 0;
}

int SetCameraAspect(float factor) {
    return SetCameraAspectD(factor);
}

int SetCameraScreenCenterD(double x, double y) {
    Transforms.camera.centreX = x;
    Transforms.camera.centreY = y;
    Matrix4x4D viewport;
    // The viewport is rebuilt from the current target size, centred on the given point.
    CreateViewportMatrixD(&viewport, TargetWidth() * 1.0, TargetHeight() * 1.0, x, y);
    return SetViewportMatrixD(viewport);
}

int SetCullMode(int mode) {
    // A cull change only marks the state changed and does not flush.
    if (Transforms.cullMode == mode) {
        return 0;
    }
    Transforms.cullMode = mode;
    DrawSettings.stateChanged = 1;
    return 0;
}

int SetTextureAddressModeUV(int modeU, int modeV, int sampler) {
    // A sampler past the last is ignored. A negative sampler means all samplers, and that call is
    // a no-op only when every sampler already has both modes.
    if (sampler >= kSamplerCount) {
        return 0;
    }
    if (sampler < 0) {
        bool same = true;
        for (int i = 0; i < kSamplerCount; ++i) {
            same = same && Transforms.addressU[i] == modeU && Transforms.addressV[i] == modeV;
        }
        if (same) {
            return 0;
        }
    } else if (Transforms.addressU[sampler] == modeU && Transforms.addressV[sampler] == modeV) {
        return 0;
    }
    Flush();
    for (int i = 0; i < kSamplerCount; ++i) {
        if (sampler < 0 || i == sampler) {
            Transforms.addressU[i] = modeU;
            Transforms.addressV[i] = modeV;
        }
    }
    DrawSettings.stateChanged = 1;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetTextureAddressMode(modeU, modeV, sampler);
    }
    return 0;
}

int SetFogEnable(int flag) {
    // Each fog setter returns early on an unchanged value, so repeats cause no flush and no device
    // call.
    if (Transforms.fogEnable == flag) {
        return 0;
    }
    Flush();
    Transforms.fogEnable = flag;
    DrawSettings.stateChanged = 1;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetFogEnable(flag);
    }
    return 0;
}

int SetFogModeLinear() {
    if (Transforms.fogKind == 3) {
        return 0;
    }
    Flush();
    Transforms.fogKind = 3;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetFogMode(3);
    }
    return 0;
}

int SetFogColourWhite() {
    if (Transforms.fogColour == 0xFFFFFFFF) {
        return 0;
    }
    Flush();
    Transforms.fogColour = 0xFFFFFFFF;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetFogColour(0xFFFFFFFF);
    }
    return 0;
}

int SetFogStartEnd(float start, float end) {
    if (Transforms.fogStart == start && Transforms.fogEnd == end) {
        return 0;
    }
    Flush();
    Transforms.fogStart = start;
    Transforms.fogEnd = end;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetFogStartEnd(start, end);
    }
    return 0;
}

int SetTextureTransform(int enable, const Matrix4x4F &matrix, int sampler) {
    Graphics_Platform_SetTextureTransform(enable, matrix, sampler);
    // The device now holds this texture transform, so the flags are cleared and the next
    // Begin3DProjection puts the identity back.
    Transforms.textureTransformApplied = 0;
    Transforms.transforms3DApplied = 0;
    return 0;
}

int ReapplyFogEnable() {
    return Graphics_Platform_ReapplyFogEnable();
}

int ApplyWorldMatrixRecord(const Matrix4x4F &matrix) {
    Graphics_Platform_SetWorldMatrix(matrix);
    // The device's world matrix no longer matches Transforms.world, so Begin3DProjection will
    // resend it.
    Transforms.worldApplied = 0;
    Transforms.transforms3DApplied = 0;
    return 0;
}

int Begin2DProjection() {
    Flush();
    // Clearing projectionApplied and transforms3DApplied makes the next Begin3DProjection restore
    // the 3D projection.
    DrawSettings.projection2D = 1;
    Transforms.transforms3DApplied = 0;
    Transforms.projectionApplied = 0;
    Graphics_Platform_ApplyProjectionMatrix();
    return 0;
}

int Begin3DProjection() {
    // Only the pieces whose flag is clear are resent. Without hardware nothing happens, and the
    // flags stay as they are.
    if (!IsHardwareInUse() || Transforms.transforms3DApplied) {
        return 0;
    }
    if (!Transforms.worldApplied) {
        Graphics_Platform_SetWorldMatrix(Transforms.world.f);
        Transforms.worldApplied = 1;
    }
    if (!Transforms.viewApplied) {
        Graphics_Platform_SetViewMatrix(Transforms.view.f);
        Transforms.viewApplied = 1;
    }
    if (!Transforms.projectionApplied) {
        Flush();
        DrawSettings.projection2D = 0;
        Transforms.projectionApplied = 1;
        Graphics_Platform_ApplyProjectionMatrix();
    }
    if (!Transforms.textureTransformApplied) {
        Matrix4x4F identity;
        CreateIdentityMatrixF(&identity);
        Graphics_Platform_SetTextureTransform(0, identity, -1);
        Transforms.textureTransformApplied = 1;
    }
    Transforms.transforms3DApplied = Transforms.worldApplied;
    return 0;
}

LightRecord *GetLightRecord(int handle) {
    // A handle is accepted only if it is not negative, carries type tag 11, names a slot in range,
    // and that slot holds a light whose check byte matches bits 18 to 25. A handle to a slot since
    // reused is therefore refused.
    if (handle < 0 || ((handle >> 26) & 0x1F) != kLightTypeBits || SlotOf(handle) >= kLightSlots) {
        return nullptr;
    }
    LightRecord *light = Transforms.lights[SlotOf(handle)];
    return light != nullptr && light->check == ((handle >> 18) & 0xFF) ? light : nullptr;
}

int SetLightingEnabled(int flag) {
    Transforms.lightingOff = flag ? 0 : 1;
    Graphics_Platform_SetLightingEnable(flag);
    Transforms.lightsChanged = 1;
    DrawSettings.stateChanged = 1;
    return 0;
}

int CreateLight() {
    // A new light goes at lightSlotEnd, one past the highest used slot, while that is in range;
    // after that, the first empty slot is reused.
    int slot = Transforms.lightSlotEnd;
    if (slot >= kLightSlots) {
        slot = -1;
        for (int i = 0; i < kLightSlots; ++i) {
            if (Transforms.lights[i] == nullptr) {
                slot = i;
                break;
            }
        }
        // Every slot in use: no light can be added.
        if (slot < 0) {
            return -1;
        }
    }
    auto *light = static_cast<LightRecord *>(DXCALLOC(sizeof(LightRecord)));
    if (light == nullptr) {
        WriteLogUtf16(u"ライト用のメモリの確保に失敗しました\n");
        return -1;
    }
    light->check = Transforms.nextLightCheck;
    // The check byte cycles through 0 to 254.
    Transforms.nextLightCheck = (Transforms.nextLightCheck + 1) % 255;
    light->handle = slot | ((light->check | 0xB00) << 18);
    light->kind = 1;
    for (int i = 0; i < 4; ++i) {
        light->diffuse[i] = 1.0f;
        light->specular[i] = 1.0f;
        light->ambient[i] = 0.33f;
    }
    light->range = 2000.0f;
    light->falloff = 1.0f;
    light->attenuation[0] = 0.1f;
    light->theta = 2.0f;
    light->phi = 2.0f;
    light->backendIndex = -1;
    Transforms.lights[slot] = light;
    Transforms.lightCount += 1;
    // Only an append moves the end, since a reused gap lies below it.
    if (slot == Transforms.lightSlotEnd) {
        Transforms.lightSlotEnd = slot + 1;
    }
    EnableLight(light->handle);
    return light->handle;
}

int CreateDirectionalLight(float x, float y, float z) {
    const int handle = CreateLight();
    LightRecord *light = GetLightRecord(handle);
    if (light == nullptr) {
        return -1;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    light->kind = 3;
    // A zero vector leaves the direction as allocated.
    if (length > 0.0f) {
        light->direction[0] = x / length;
        light->direction[1] = y / length;
        light->direction[2] = z / length;
    }
    return handle;
}

int EnableLight(int handle) {
    LightRecord *light = GetLightRecord(handle);
    if (light == nullptr) {
        return -1;
    }
    if (!light->enabled) {
        light->enabled = 1;
        light->changed = 1;
        Transforms.lightsChanged = 1;
    }
    return 0;
}

int DeleteLight(int handle) {
    LightRecord *light = GetLightRecord(handle);
    if (light == nullptr) {
        return -1;
    }
    const int slot = SlotOf(handle);
    Transforms.lightCount -= 1;
    Transforms.lights[slot] = nullptr;
    // Deleting the highest used slot walks the end down past any empty slots below it. Example:
    // slots 0, 1 and 4 used with end 5; deleting 4 leaves end 2.
    if (slot == Transforms.lightSlotEnd - 1) {
        int end = slot;
        while (end > 0 && Transforms.lights[end - 1] == nullptr) {
            --end;
        }
        Transforms.lightSlotEnd = end;
    }
    DXFREE(light);
    if (handle == Transforms.defaultLight) {
        Transforms.defaultLight = -1;
    }
    Transforms.lightsChanged = 1;
    DrawSettings.stateChanged = 1;
    return 0;
}

int DeleteLightsExceptDefault() {
    // DeleteLight may lower lightSlotEnd during this loop; the bound is reread on each pass.
    for (int slot = 0; slot < Transforms.lightSlotEnd; ++slot) {
        LightRecord *light = Transforms.lights[slot];
        if (light != nullptr && light->handle != Transforms.defaultLight) {
            DeleteLight(light->handle);
        }
    }
    return 0;
}

int DeleteAllLights() {
    DeleteLightsExceptDefault();
    if (GetLightRecord(Transforms.defaultLight) != nullptr) {
        DeleteLight(Transforms.defaultLight);
    }
    Transforms.defaultLight = -1;
    return 0;
}

int ApplyLights() {
    // The lighting switch is sent on every call; the lights themselves only when something changed
    // or an upload is forced.
    Graphics_Platform_SetLightingEnable(Transforms.lightingOff ? 0 : 1);
    if (!Transforms.lightsChanged && !Transforms.forceLightUpload) {
        return 0;
    }
    int next = 0;
    // Kinds are taken in the order 3, 2, 1, so directional lights get the lowest device indices.
    // Each enabled light takes the next index and is resent only if its index moved or it changed.
    for (int kind : {3, 2, 1}) {
        for (int slot = 0; slot < Transforms.lightSlotEnd; ++slot) {
            LightRecord *light = Transforms.lights[slot];
            if (light == nullptr || !light->enabled || light->kind != kind) {
                continue;
            }
            const int index = next++;
            if (index < kBackendLightSlots) {
                Transforms.enabledLights[index] = slot;
            }
            if (light->backendIndex != index || light->changed || Transforms.forceLightUpload) {
                Graphics_Platform_SetLight(index, light);
                Graphics_Platform_EnableLight(index, 1);
            }
            light->backendIndex = index;
            light->changed = 0;
        }
    }
    // Device indices used last time but not now are switched off. Example: highestBackendLight 2
    // from three lights, and one light now, turns off indices 1 and 2.
    for (int index = next; index <= Transforms.highestBackendLight; ++index) {
        Graphics_Platform_EnableLight(index, 0);
    }
    Transforms.highestBackendLight = next - 1;
    Transforms.lightsChanged = 0;
    Transforms.forceLightUpload = 0;
    DrawSettings.stateChanged = 1;
    Graphics_Platform_UpdateShadowMapParams();
    return 0;
}

void ResetTransforms() {
    const Matrix4x4D identity = Identity();
    // Every matrix pair, including the combined matrix and its inverse, starts as identity.
    for (MatrixPair *pair :
         {&Transforms.world, &Transforms.view, &Transforms.projection, &Transforms.viewport, &Transforms.viewport2D,
          &Transforms.viewport2DInverse, &Transforms.combined, &Transforms.combinedInverse}) {
        Store(pair, identity);
    }
    Transforms.worldView = identity;
    Transforms.viewProjectionViewport = identity;
    Transforms.upToDate = 0;
    Transforms.inverseValid = 0;
    Transforms.worldApplied = Transforms.viewApplied = Transforms.projectionApplied = 0;
    Transforms.textureTransformApplied = Transforms.transforms3DApplied = 0;
    ResetCamera();
    Transforms.depthEnable = Transforms.depthWrite = Transforms.depthBias = 0;
    Transforms.depthCompare = 4;
    Transforms.fillMode = 3;
    Transforms.cullMode = 0;
    for (int i = 0; i < kSamplerCount; ++i) {
        Transforms.addressU[i] = Transforms.addressV[i] = Transforms.addressW[i] = 3;
    }
    Transforms.fogEnable = 0;
    Transforms.fogKind = 3;
    Transforms.fogColour = 0xFFFFFFFF;
    Transforms.fogStart = 0.0f;
    Transforms.fogEnd = 1500.0f;
    Transforms.material =
        MaterialRecord{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
    Transforms.materialChanged = 1;
    // The default light survives a reset while its handle is still valid; otherwise a new
    // directional one is made.
    if (GetLightRecord(Transforms.defaultLight) == nullptr) {
        Transforms.defaultLight = CreateDirectionalLight(1.0f, -1.0f, 1.0f);
    }
    Transforms.lightsChanged = 1;
    // upToDate was cleared above, so the combined matrix and frustum are rebuilt from the
    // identities.
    UpdateCombinedMatrices();
}
