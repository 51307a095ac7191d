// The PSD loaders of the merged image and the first layer, from memory or
// from a file through the file layer (see PSDLoad.h). A load takes four
// steps, each in a file of its own: the header and sections are read
// (PSDSections.cpp), every plane is located and checked (PSDPlanes.cpp),
// the image is allocated, and bands of rows are decoded (PSDBands.cpp) on
// worker threads (PSDWorkers.cpp). Files come from anywhere: every length
// is checked against the bytes that remain before it is used, and every
// size is formed in 64 bits.
#include "image/PSDLoad.h"

#include <cstdint>

#include "image/PSDPlanes.h"
#include "image/PSDSections.h"
#include "image/PSDWorkers.h"
#include "system/Files.h"

namespace PSD {

int LoadImage(ABitMap& image, Source& source, bool layer, bool withAlpha, const LoadOptions& options) {
  // The header and the planes, all checked before anything is allocated.
  Cursor r(source);
  Document doc;
  if (!ReadDocumentHeader(r, doc)) return -1;
  ImagePlanes planes;
  if (!(layer ? LocateFirstLayer(r, doc, withAlpha, planes) : LocateMerged(r, doc, withAlpha, planes))) return -1;
  // The image (its old buffer goes), then its pixels band by band.
  image.Free();
  if (image.Allocate(static_cast<int>(doc.columns), static_cast<int>(doc.rows), 32) &&
      Decode(image, planes.used, source, options)) {
    return 0;
  }
  image.FreeAndClear();
  return -1;
}

int LoadImageFile(ABitMap& image, const char* path, bool layer, bool withAlpha, const LoadOptions& options) {
  void* file = path ? Sys_FileOpen(path, false) : nullptr;
  if (!file) return -1;
  int result = -1;
  {
    Source source(Source::File{file}, Sys_FileGetSize(file));
    result = LoadImage(image, source, layer, withAlpha, options);
  }
  Sys_FileClose(file, false);
  return result;
}

}  // namespace PSD
