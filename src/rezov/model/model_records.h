// The in-memory records of the model layer: the data block of a ModelBase
// handle (the shared, loaded model), of a Model handle (one drawable
// instance) and the sub-records they point to. Counts are int32, flags int32
// unless they are bytes; arrays are single heap blocks unless an owned flag
// says the array lies inside another block.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

class btRigidBody;
class btTypedConstraint;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionShape;

struct ModelHandleData;
struct ModelFrame;
struct ModelMesh;
struct ModelMeshBase;
struct ModelFrameBase;
struct ModelTriangleList;

// Row-major 3 x 4: row r gives output coordinate r, column 3 the offset.
struct Matrix3x4F {
    float m[3][4];
};
struct Matrix3x4D {
    double m[3][4];
};
// A frame's local-to-world matrix: the double form when the draw settings
// ask for double-precision matrices, else the float form in the same place.
union ModelMatrix {
    Matrix3x4F f;
    Matrix3x4D d;
};

struct ModelColour {
    float r, g, b, a;
};

// The change bits a node marks together with its own: mask words applied
// word for word from the node's own word (null masks: no dependants).
struct ModelChangeCheck {
    uint32_t loaderWord;
    uint32_t *masks;
    int32_t maskCount;
    uint32_t ownBit;
};

struct ModelChangeFlags {
    ModelChangeCheck *check;
    uint32_t *word; // the word of the model's bit array holding the own bit
};

// Visible, colour scale (diffuse, ambient, specular, emissive) and opacity.
struct ModelDrawState {
    uint8_t visible;
    uint8_t colourScaleUsed;
    ModelColour colourScale[4];
    float opacity;
};

// One block of a singly linked block list: the next pointer is the third word.
struct ModelBlockListNode {
    int32_t size;
    int32_t kind;
    ModelBlockListNode *next;
};

struct ModelVertexBufferRecord {
    int32_t vertexCount;
    int32_t indexCount;
    void *vertexData;
    void *indexData;
    int32_t vertexStride;
    void *devicePart;
    uint32_t fvf; // Direct3D 9: the buffer's fixed vertex format, 0 with a vertex declaration
    void *vertexBuffer;
    void *indexBuffer;
    ModelVertexBufferRecord *next;
    ModelVertexBufferRecord *previous;
};

struct ModelShapeBuffers {
    void *vertexBuffer;    // kinds 0 to 2
    void *systemPositions; // kind 3 under Direct3D 11
};

struct ModelTriangleListBase {
    ModelMeshBase *mesh;
    int16_t vertexKind; // 0 rigid, 1 four bones, 2 eight bones, 3 skinned on the CPU
    int16_t cpuPositionSize;
    int16_t systemVertexStride;
    int32_t vertexCount;
    int32_t maxBonePairs;
    int32_t matrixCount;
    int32_t *bonePalette;
    int32_t *meshVertexIndex;
    void *backEndWord1;
    void *backEndWord2;
    void *positions;
    int32_t positionsOwned;
    int16_t indexCount;
    uint16_t *indices;
    int32_t indicesOwned;
    int16_t outlineIndexCount;
    uint16_t *outlineIndices;
    int32_t packCopyCount;
    ModelVertexBufferRecord *buffer;
    int32_t firstVertex;
    int32_t firstIndex;
    int32_t firstOutlineIndex;
    uint8_t transformed; // CPU-skinned this mesh draw
};

struct ModelTriangleList {
    ModelMesh *mesh;
    void *positions;
    ModelShapeBuffers device;
};

struct ModelMaterialBase {
    int32_t type; // 0 standard, 1 toon, 2 toon type 2, 3-8 special
    int32_t normalMapLayers;
    int32_t normalMapTexture;
    int32_t sphereMapTexture;
    float outlineWidth;
};

struct ModelMaterialLayer {
    int32_t loader[2];
    int32_t texture;
    int32_t blendType;
};

struct ModelMaterial {
    ModelMaterialBase *base;
    ModelColour diffuse, ambient, specular, emissive;
    float power;
    uint8_t extra[16];
    int32_t diffuseLayerCount;
    ModelMaterialLayer diffuseLayers[8];
    int32_t specularLayerCount;
    int32_t specularTexture;
    int32_t toonDiffuseTexture; // negative: a default toon graph number
    int32_t toonSpecularTexture;
    int32_t sphereTexture; // -1 none
    int32_t toonDiffuseMode;
    int32_t toonSpecularMode;
    int32_t sphereMode; // 1 add, 2 multiply
    float outlineWidth;
    float outlineDotWidth;
    ModelColour outlineColour;
    int32_t alphaTest;
    int32_t alphaFunction;
    int32_t alphaRef;
    int32_t blendMode; // 1 alpha
    int32_t blendParam;
    int32_t secondColour[3];
};

struct ModelTextureBase {
    int32_t owned[3];
    void *blocks[3][2];
    void *further[2];
    int32_t hasAlpha;
    DxHandleValue graph;
    int32_t missing;
    int32_t alternativeInUse;
    DxHandleValue alternativeGraph;
    int32_t alternativeHasAlpha;
};

struct ModelTexture {
    ModelTextureBase *base;
    void *replacementBlocks[6];
    int32_t replacementHasAlpha;
    int32_t replacementInUse;
    DxHandleValue replacementGraph;
    int32_t secondReplacement;
    int32_t userGraphInUse;
    DxHandleValue userGraph;
    int32_t userHasAlpha;
    int32_t addressU, addressV;
    float scaleU, scaleV;
    int32_t filter;
};

struct ModelMeshVertex {
    int32_t positionIndex;
    int32_t normalIndex;
    uint8_t diffuse[4];
    uint8_t specular[4];
    int32_t loader;
    float uv[1][2]; // texture-coordinate sets follow
};

struct ModelMeshBase {
    ModelFrameBase *frame;
    ModelMaterialBase *material;
    int32_t useVertexDiffuse;
    int32_t useVertexSpecular;
    int32_t vertexAlpha;
    int32_t triangleListCount;
    ModelTriangleListBase *triangleLists;
    uint8_t cullMode;
    uint8_t shapeDeformed;
    uint8_t secondGroup;
    int32_t uvSetCount;
    int32_t vertexCount;
    int32_t vertexSize;
    void *vertices;
    int32_t verticesOwned;
};

struct ModelMesh {
    ModelFrame *frame;
    ModelMeshBase *base;
    ModelMaterial *material;
    ModelChangeFlags drawChange;
    ModelDrawState own;
    ModelDrawState inherited;
    uint8_t semiTransparentCached;
    uint8_t semiTransparent;
    float *shapeWork;
    ModelTriangleList *firstTriangleList;
    int32_t blendModeOverride;  // -1 the material's
    int32_t blendParamOverride; // -1 the material's
    uint8_t workValid[2];
    void *work[2];
    ModelBlockListNode *blockChain;
};

struct ModelShapeTarget {
    ModelMeshBase *mesh;
    uint32_t deltaCount;
    void *deltas; // entries: vertex index, position delta, normal delta
};

struct ModelShapeRecord {
    int32_t loader;
    void *block;
    int32_t owned;
    int32_t targetCount;
    ModelShapeTarget *targets;
};

struct ModelFrameBase {
    float boxMin[3];
    float boxMax[3];
    int32_t noCulling;
    int32_t meshCount;
    ModelMeshBase *meshes;
    int32_t usedMatrixCount;
    int32_t positionSize;
    void *positions;
    void *normals;
    int32_t normalsOwned;
    int32_t shapeCount;
    ModelShapeRecord *shapes;
    // Hierarchy, filled by whoever builds the base: -1 none.
    int32_t parent;
    int32_t firstChild;
    int32_t nextSibling;
};

struct ModelFrameShapeState {
    int32_t loader;
    ModelShapeRecord *shape;
    int32_t mode; // 0 own rate plus animations, 1 own rate only, else off
    float rate;
};

struct ModelFrame {
    ModelHandleData *model;
    ModelFrameBase *base;
    ModelFrame *parent;
    ModelFrame *firstChild;
    ModelFrame *nextSibling;
    ModelChangeFlags matrixChange;
    ModelMatrix localToWorld;
    uint8_t worldMatrixValid;
    float worldMatrix[4][4];
    int32_t uvTransformInUse;
    float uvTransform[4][4];
    void **usedMatrices;
    uint8_t workValid[4];
    void *work[4];
    ModelBlockListNode *blockChain;
    ModelMesh *firstMesh;
    ModelFrameShapeState *shapeStates;
    uint8_t shapeDirty;
    ModelChangeFlags drawChange;
    ModelDrawState own;
    ModelDrawState inherited;
    uint8_t secondCache;
};

struct ModelAnimBinding {
    ModelFrame *frame;
};

// What an attached animation holds: its source and one binding per animated frame.
struct ModelAnimAttach {
    void *source;
    int32_t bindingCount;
    ModelAnimBinding *bindings;
};

struct ModelAnimSlot {
    uint8_t inUse;
    uint8_t state;
    ModelAnimAttach *attach;
};

struct ModelFrameAnimLink {
    uint8_t attached;
    float blendRate;
    void *animation;
};

struct ModelRigidBodyState {
    int32_t ownership; // 0: the state owns its body
    btRigidBody *body;
    void *companion[2];
};

struct ModelJointState {
    int32_t ownership;
    btTypedConstraint *constraint;
};

// The owned engine objects of one model's physics, deleted sixth first, then
// the world, then the four engine objects in reverse order.
struct ModelPhysicsWorld {
    btDefaultCollisionConfiguration *configuration;
    btCollisionDispatcher *dispatcher;
    btBroadphaseInterface *broadphase;
    btSequentialImpulseConstraintSolver *solver;
    btDiscreteDynamicsWorld *world;
    btCollisionShape *groundShape;
};

struct ModelOwnedBlock {
    int32_t owned;
    void *blocks[2];
};

struct ModelBaseHandleData {
    HandleHeader header;
    void *mainBlock;
    int32_t modelCount;
    ModelHandleData *lastModel;
    ModelHandleData *firstModel;
    int32_t packDraw;
    int32_t packMatrixCount;
    int32_t materialOrder;
    int32_t useCount;
    int32_t frameCount;
    ModelFrameBase *frames;
    ModelMaterialBase *materials;
    int32_t textureCount;
    ModelTextureBase *textures;
    int32_t texturesOwned;
    int32_t meshCount;
    ModelMeshBase *meshes;
    int32_t firstPackMatrix;
    int32_t shapeCount;
    ModelShapeRecord *shapes;
    int32_t rigidBodyCount;
    int32_t jointCount;
    int32_t triangleListCount;
    ModelTriangleListBase *triangleLists;
    void *auxBlock;
    int32_t auxCounters[9];
    int32_t ownedBlockCount;
    ModelOwnedBlock *ownedBlocks;
    int32_t vertexBufferRecordCount;
    int32_t buffersSetUp;
    int32_t bufferCount[3][2][9];
    ModelVertexBufferRecord *firstBuffer[3][2][9];
    ModelVertexBufferRecord *lastBuffer[3][2][9];
    ModelBlockListNode *blockList;
    int32_t bufferSetupArgument; // what the last buffer set-up was asked with
};

struct ModelHandleData {
    HandleHeader header;
    void *mainBlock;
    ModelHandleData *previous;
    ModelHandleData *next;
    DxHandleValue baseHandle;
    ModelBaseHandleData *base;
    uint32_t *changeBits;   // bit 0 of word 0: everything changed
    int32_t changeBitsSize; // bytes
    uint8_t matricesValid;
    ModelFrame *frames;
    ModelMatrix *matrices;
    int32_t packInstanceCount;
    Matrix3x4F *packMatrices;
    uint8_t shapeDirty;
    uint8_t shapesOff;
    ModelRigidBodyState *rigidBodies;
    ModelJointState *joints;
    ModelTriangleList *triangleLists;
    ModelMesh *meshes;
    ModelTexture *textures;
    int32_t texturesOwned;
    uint8_t workValid[4];
    void *work[4];
    ModelBlockListNode *blockChain;
    int32_t attachedAnimCount;
    int32_t animSlotCount;
    ModelAnimSlot *animSlots;
    ModelFrameAnimLink *frameAnimLinks; // [frame][slot]
    uint8_t blendStateCurrent;
    ModelDrawState own;
    uint8_t premultipliedAlpha;
    int32_t meshesOff;
    int32_t outlineOffBuiltIn;
    int32_t outlineOffUser;
    int32_t zBuffer;
    int32_t zWrite;
    int32_t zFunction;
    int32_t depthBias;
    uint8_t wireframe;
    int32_t maxAnisotropy;
    ModelPhysicsWorld physics;
};
