#pragma once
// The plug-in interface of libharlune.so as the host sees it: seventeen plain
// functions that the host's scripts call by name, the two data symbols they
// keep their state in, and the library's greeting.
//
// Every function takes the same seven arguments and returns one float:
//   text     a key, a file path or a folder path; may be null
//   value    a number: an index, a flag or a setting
//   output   receives a text result, copied whole with its terminating NUL;
//            may be null. No capacity is passed: the host sizes the buffer.
//   (three)  host words; the library never reads them
//   hostData the host's table of 32-bit pointers; entry 4 is its active mesh
//            record or null; no other entry is read
// A result is a count (exact up to 2^24, never negative), 0 for success, or a
// small negative error (-1, -2, -3). Keys match only the whole text, case
// included. Group and smoothing-group indices are 1-based unless said.
// Nothing may overlap: the host makes one call at a time.
#include <dirent.h>

#include <cstdint>

#include "../system/Export.h"

namespace WavefrontOBJ {
class OBJModel;
}

extern "C" {

// --- The loaded model ---

// The version as major.minor, 1.3f for 1.3 (HARLUNE_VERSION_NUMBER of
// harlune/Version.h), whatever the arguments.
HARLUNE_EXPORT float Version(const char* text, double value, char* output, std::int32_t, std::int32_t, std::int32_t,
                             void* hostData);
// Unloads the current model, then reads the OBJ file at text (and the material
// library it names). Result: the new model's group count; 0 for a null path
// (nothing is loaded); -1 when the read fails: no model is then loaded and the
// reader's message is copied into output (when given and not empty).
//
// The message is bounded. The sentences of the problems met fill at most
// 64 KiB (65,536 bytes); further problems are only counted, in one sentence
// "More problems not listed: N" and a line feed; the sentence that stopped the
// read always comes last. A sentence quotes at most 1024 characters of a line
// ("..." marks a cut) and names a file's path, so the whole message with its
// NUL takes at most 66,658 bytes plus the length of the longest path involved:
// a buffer of 72 KiB is enough for paths of up to 4 KiB, the longest a file
// opened on this system can have. (A file that cannot be opened gives "OBJ
// file not found: " and the path.)
HARLUNE_EXPORT float LoadOBJFile(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                 std::int32_t, void* hostData);
// Unloads the current model, if any. Result: 0.
HARLUNE_EXPORT float FreeOBJModel(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                  std::int32_t, void* hostData);
// Keys "vertexCount", "faceCount", "groupCount", "smoothGroupCount": that count
// of the loaded model. Every failure (no model, null or unknown key) gives 0.
HARLUNE_EXPORT float GetOBJInfo(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                std::int32_t, void* hostData);

// --- Group and smoothing-group queries ---

// value = group index, 1 to the group count. Key "name": copies the group's
// name into output, 0 (-2 when output is null). Key "vertexCount": the span of
// vertex indices the group's faces use (highest - lowest + 1, or 0).
// -1: no model, null or unknown key, value not above 0, index above the count.
HARLUNE_EXPORT float GetOBJGroupInfo(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                     std::int32_t, void* hostData);
// Key "count": the number of smoothing-group ids. Key "value" with value =
// 1 to that count: the id at that position, as the file numbered it.
// -1: no model, null or unknown key, index out of range.
HARLUNE_EXPORT float GetOBJSmoothGroupInfo(const char* text, double value, char* output, std::int32_t,
                                           std::int32_t, std::int32_t, void* hostData);

// --- Settings of the host mesh (need hostData entry 4) ---

// Keys "maskValue" (the mask later mask transfers write: value's low 8 bits),
// "smoothAll" (clears every crease bit; result: the crease record count),
// "importScaleX/Y/Z", "importOffsetX/Y/Z" (stored in the host mesh). 0 or -1.
HARLUNE_EXPORT float SetMesh3DInfo(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                   std::int32_t, void* hostData);
// Keys "groupCount" (host group names), "groupName" (value = 0-based host
// group index; the name goes into output, 0), "importScaleX/Y/Z",
// "importOffsetX/Y/Z" (the stored value). -1 on failure.
HARLUNE_EXPORT float GetMesh3DInfo(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                   std::int32_t, void* hostData);

// --- Transfers onto the host mesh (need hostData entry 4) ---

// Key "mask" or "crease", value = group index from 1 (the Mesh3D_ operations
// of Mesh3DUtils.h count from 0). "mask" writes the mask value
// into the group's vertices (result: the writes); "crease" sets the crease bits
// of the group's edges that border other faces (result: the edges found).
// -3: the model's and the host mesh's vertex counts differ; -1 otherwise (an
// index out of range among them).
HARLUNE_EXPORT float SetMesh3DFromOBJGroup(const char* text, double value, char* output, std::int32_t,
                                           std::int32_t, std::int32_t, void* hostData);
// The same for smoothing group value (1 to the smoothing-group count).
HARLUNE_EXPORT float SetMesh3DFromOBJSmoothGroup(const char* text, double value, char* output, std::int32_t,
                                                 std::int32_t, std::int32_t, void* hostData);

// --- Export and vertex replacement ---

// Writes group value of the loaded model as an OBJ file at text. value counts
// the groups from 1 (OBJModel::WriteGroup's index + 1); 0, or any value below
// 1, writes the whole model with its faces in file order. The file is
// created or replaced, its lines formatted on worker threads, its numbers
// with six significant digits, as OBJModel::write and WriteGroup say.
// 0 when written; -1 for a null path, no model, an index above the group
// count, or a write that failed.
HARLUNE_EXPORT float ExportOBJGroup(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                    std::int32_t, void* hostData);
// Writes smoothing group value as an OBJ file at text, as ExportOBJGroup
// writes a group: value counts the smoothing-group ids from 1 (to
// GetOBJSmoothGroupInfo "count"), and the faces carrying the id at that
// position are written (OBJModel::WriteSmoothingGroup with the id); a value
// between 0 and 1 writes id 0, the faces outside every smoothing group.
// 0 when written; -1 for a null path, no model, a value not above 0 or an
// index above the count, or a write that failed.
HARLUNE_EXPORT float ExportOBJSmoothGroup(const char* text, double value, char* output, std::int32_t,
                                          std::int32_t, std::int32_t, void* hostData);
// Gives the loaded model the vertex positions of the OBJ file at text, which
// must have the same vertex count; faces, groups and the rest stay. 0 when
// replaced; -1 for a null or empty path or no model, -2 when the file cannot
// be read as LoadOBJFile reads one, -3 when the vertex counts differ. The
// model is unchanged when the result is negative.
HARLUNE_EXPORT float ReplaceOBJVertices(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                        std::int32_t, void* hostData);

// --- Folder listing and file deletion ---

// Opens a listing of the folder at text, replacing (and closing) the open one.
// 0, or -1 when it cannot be opened (or text is null): no listing is open then.
HARLUNE_EXPORT float OpenFolder(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                std::int32_t, void* hostData);
// Copies the next entry name of the open listing into output: 0; -3 when none
// is left; -1 when no listing is open or output is null (no entry is read).
// Names come in the platform's order, "." and ".." included.
HARLUNE_EXPORT float GetFile(const char* text, double value, char* output, std::int32_t, std::int32_t,
                             std::int32_t, void* hostData);
// Closes the open listing: 0, or -1 when none is open.
HARLUNE_EXPORT float CloseFolder(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                 std::int32_t, void* hostData);
// Removes the file (or empty folder) at text: 0, or -1 on failure or a null path.
HARLUNE_EXPORT float FileDelete(const char* text, double value, char* output, std::int32_t, std::int32_t,
                                std::int32_t, void* hostData);

// The loaded model, owned by the library; null when none is loaded.
extern HARLUNE_EXPORT WavefrontOBJ::OBJModel* gOBJModel;
// The open folder listing, owned by the library; null when none is open.
extern HARLUNE_EXPORT DIR* folder;

}  // extern "C"

// The library's greeting, outside the plug-in interface.
class HARLUNE_EXPORT Harlune {
 public:
  // Writes text and a line end to standard output (a null text writes the line end only).
  void HelloWorld(const char* text);
};
