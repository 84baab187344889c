// The format loaders of the image-load pipeline, in the order it asks them,
// and the decoders over the bytes of a whole file that the built-in loaders
// run (also what the fuzz targets drive).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/image/base_image.h"
#include "rezov/image/loader_stream.h"

int LoadBmpImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadJpegImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadPngImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadPngImageWithLibpng(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadTgaImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadDdsImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadTiffImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadBgraImage(LoaderStream *stream, BaseImage *image, int infoOnly);
int LoadDbimImage(LoaderStream *stream, BaseImage *image, int infoOnly);
// The platform imaging component: there is none here, so it always declines.
int LoadImageWithImagingComponent(LoaderStream *stream, BaseImage *image, int infoOnly);

// The built-in table and the imaging-component list, each null-terminated.
extern const ImageLoaderFunc ImageLoaderTable[];
extern const ImageLoaderFunc ImagingComponentLoaderTable[];

int DecodeBmpImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly);
int DecodeTgaImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly);
int DecodeDdsImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly);
int DecodeBgraImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly);
int DecodeDbimImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly);
int DecodePngImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly);
