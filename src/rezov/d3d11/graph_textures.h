// The Direct3D 11 objects behind the texture tiles of "Graph" images: creation
// and release of each tile's textures and views, and image uploads into them
// (edge duplication, mip chains, the block-compression rule).
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct BaseImage;
struct GraphFormatDesc;
struct GraphHandleData;
struct GraphOriginal;
struct GraphTile;
struct TransferRect;

// The back end's form of a tile's texture record.
struct D3D11GraphTexture {
    ID3D11Texture2D *multisample; // null without multisampling
    ID3D11Texture2D *texture;
    ID3D11ShaderResourceView *view;
    ID3D11RenderTargetView **targetViews; // face x mip level, drawable images only
    int32_t targetViewCount;
    ID3D11Texture2D *depthTexture;
    ID3D11DepthStencilView **depthViews; // one per mip level
    int32_t depthViewCount;
    ID3D11ShaderResourceView *depthView;
};

D3D11GraphTexture *D3D11TileTexture(const GraphTile &tile);

int Graphics_D3D11_CreateTexture(GraphOriginal *image, int async);
int Graphics_D3D11_ReleaseTexture(GraphOriginal *image);
int Graphics_D3D11_ReleaseTextureView(ID3D11ShaderResourceView *&view);
int Graphics_D3D11_BltImageToTexture(const TransferRect *rect, int destX, int destY, GraphHandleData *graph,
                                     const BaseImage *image, const BaseImage *alphaImage, int options, int async);
int Graphics_D3D11_CheckBlockCompressedTransfer(const GraphFormatDesc *format, int colourKind, int *decompressColour,
                                                int alphaKind, int *decompressAlpha);
