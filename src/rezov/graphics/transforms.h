// The 3D side of the draw state: world, view, projection and viewport
// matrices with their combined products and frustum, the camera that builds
// the view and projection, fixed-function states (depth, cull, fill, fog,
// texture addressing) and the light table. The game draws in 2D; these run
// because every draw-target change resets the camera, and the switch between
// the 2D projection and the 3D transforms is what a hardware draw relies on.
#pragma once

#include <cstdint>

#include "rezov/base/vector_math.h"

constexpr int kSamplerCount = 16;
constexpr int kLightSlots = 4096;
constexpr int kBackendLightSlots = 256;

// A light; kind through phi follow the layout a back end receives.
struct LightRecord {
    int32_t check;
    int32_t handle;
    int32_t kind; // 1 point, 2 spot, 3 directional
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float position[3];
    float direction[3];
    float range;
    float falloff;
    float attenuation[3];
    float theta;
    float phi;
    int32_t backendIndex;
    int32_t enabled;
    int32_t changed;
    int32_t shadowMapUse[3];
};

struct MaterialRecord {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};

struct CameraRecord {
    int32_t kind; // 0 perspective, 1 orthographic, 2 given matrix
    double fieldOfView;
    double orthoHeight;
    double nearZ;
    double farZ;
    double aspect;
    Matrix4x4D projection;
    Vector3D position, target, up;
    Matrix4x4D view;
    double centreX, centreY;
    double verticalAngle, horizontalAngle, twistAngle;
};

struct MatrixPair {
    Matrix4x4D d;
    Matrix4x4F f;
};

struct TransformStateRecord {
    MatrixPair world, view, projection, viewport;
    MatrixPair viewport2D, viewport2DInverse;
    MatrixPair combined, combinedInverse;
    Matrix4x4D worldView, viewProjectionViewport;
    int32_t upToDate, inverseValid;
    Vector3D frustumPoints[8];
    PlaneD frustumPlanes[6];
    int32_t worldApplied, viewApplied, projectionApplied, textureTransformApplied, transforms3DApplied;
    CameraRecord camera;
    int32_t depthEnable, depthWrite, depthCompare, depthBias;
    int32_t fillMode, cullMode;
    int32_t addressU[kSamplerCount], addressV[kSamplerCount], addressW[kSamplerCount];
    int32_t fogEnable, fogKind;
    uint32_t fogColour;
    float fogStart, fogEnd;
    int32_t lightingOff;
    MaterialRecord material;
    int32_t materialChanged;
    // Four extra shading parameters of the model material being drawn.
    float materialExtra[4];
    int32_t materialExtraChanged;
    // Lights.
    LightRecord *lights[kLightSlots];
    int32_t lightCount;
    int32_t lightSlotEnd; // highest used slot + 1
    int32_t enabledLights[kBackendLightSlots];
    int32_t highestBackendLight;
    int32_t lightsChanged;
    int32_t forceLightUpload;
    int32_t defaultLight;
    int32_t nextLightCheck;
};

extern TransformStateRecord Transforms;

// The reset at graphics start-up: identity matrices, the default camera,
// states and material, and the default light (made when missing).
void ResetTransforms();

int SetWorldMatrix(const Matrix4x4F &matrix);
int SetWorldMatrixD(const Matrix4x4D &matrix);
int SetViewMatrix(const Matrix4x4F &matrix);
int SetViewMatrixD(const Matrix4x4D &matrix);
int SetProjectionMatrixD(const Matrix4x4D &matrix);
int SetViewportMatrixD(const Matrix4x4D &matrix);
void UpdateCombinedMatrices();

int SetCameraPositionAndTargetD(Vector3D position, Vector3D target, Vector3D up);
int SetCameraPositionAndTarget(Vector3F position, Vector3F target, Vector3F up);
int SetCameraPerspectiveD(double fieldOfView);
int SetCameraPerspective(float fieldOfView);
int SetCameraOrthoD(double height);
int SetCameraProjectionMatrixD(const Matrix4x4D &matrix);
int SetCameraProjectionMatrix(const Matrix4x4F &matrix);
// The camera takes the given projection matrix (kind 2), as SetCameraProjectionMatrix.
int ApplyProjectionMatrixRecordF(const Matrix4x4F &matrix);
int ApplyProjectionMatrixRecord(const Matrix4x4F &matrix);
int SetCameraNearFarD(double nearZ, double farZ);
int SetCameraNearFar(float nearZ, float farZ);
int SetCameraAspectD(double factor);
int SetCameraAspect(float factor);
int SetCameraScreenCenterD(double x, double y);
void UpdateCameraProjection();

// A world point to screen pixels (w divided out), and back.
Vector3D ProjectPointWithWDivide(Vector3D point);
Vector3D UnprojectPointWithWDivide(Vector3D screen);
// 1 when all eight points lie behind one frustum plane.
int TestBoxAgainstFrustum(const Vector3D points[8]);

int SetCullMode(int mode);
int SetTextureAddressModeUV(int modeU, int modeV, int sampler);
int SetFogEnable(int flag);
int SetFogModeLinear();
int SetFogColourWhite();
int SetFogStartEnd(float start, float end);
int SetTextureTransform(int enable, const Matrix4x4F &matrix, int sampler);
int ReapplyFogEnable();
int ApplyWorldMatrixRecord(const Matrix4x4F &matrix);

int Begin2DProjection();
int Begin3DProjection();

int SetLightingEnabled(int flag);
int CreateLight();
int CreateDirectionalLight(float x, float y, float z);
int EnableLight(int handle);
int DeleteLight(int handle);
int DeleteLightsExceptDefault();
// Deletes every light, the default one last (graphics end).
int DeleteAllLights();
int ApplyLights();
// The record of a light handle, or null.
LightRecord *GetLightRecord(int handle);
