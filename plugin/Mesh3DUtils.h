#pragma once
// The bridge from the loaded OBJ model to the host's mesh: masks the vertices
// of one OBJ group or smoothing group, and creases the edges where one meets
// the rest of the mesh.
//
// The host mesh must hold the model's vertices and faces in the model's
// order: vertex v of the model is vertex attribute record v of the host, face
// f is crease record f. Mask writes go to byte 2 of the 8-byte attribute
// records; crease bits go to byte 2 of the 4-byte crease records, two bits
// per edge (edge e from corner e to corner e + 1 owns 3 << 2e). Only edges 0
// to 3 have bits; later edges of a face are searched and counted but set
// nothing.
//
// The mesh and the model are borrowed for the call. The transfers return
// -1 before writing anything when they cannot run; a crease transfer may
// already have built the model's vertex-to-face links, which the model keeps
// (a link build that fails keeps nothing). The first smoothing-group
// transfer (or export) builds the model's faces by smoothing id, which the
// model keeps (`_smoothingFaces`) and builds again once faces are added or
// its ids change; a smoothing-group transfer walks the faces of its id
// there instead of every face. With the links the model keeps
// the corners of its faces as the build read them, and once they are there
// every transfer reads a face's corners from them: like the links, they do
// not follow later edits of the face records. A crease transfer costs time in
// proportion to the corners of the selected faces and of the faces around
// their border, however many faces share a vertex. A large transfer shares
// its faces among worker threads (as many as HARLUNE_THREADS allows; a
// crease transfer as many as the work of the first faces it walked alone
// says the rest pays for), joined before it returns; results and bytes are
// those of one thread.
// Exported under these plain names for callers of the library.
#include <cstdint>

#include "../obj/OBJModel.h"
#include "HostRecord.h"
#include "../system/Export.h"

extern "C" {

// True when every host block that is present (subdivision data, vertex
// attributes, second vertex attributes, point data, second point data, in
// that order) is available. The first one that is not is named through
// Sys_SystemMsgOk and the result is false. An array without its block counts
// as absent. A null mesh gives false.
HARLUNE_EXPORT bool Mesh3D_IsLoaded(AMash3DDXF* mesh);

// Element count of the vertex attribute array; 0 when the mesh or the array
// is absent. Records too small to hold the mask byte (under 3 bytes) make the
// array absent, for this count and for the masks alike.
HARLUNE_EXPORT std::uint32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh);

// Sets byte 2 of every crease record to 0 (the other bytes are kept) and
// returns the record count; -1 when the mesh or its crease array is absent
// (header, block or data null, or records not 4 bytes).
HARLUNE_EXPORT std::int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh);

// Writes maskValue into the mask byte of every corner's vertex of the faces
// of group groupIndex (0-based, in the group's face order), skipping corners
// whose vertex has no attribute record. Returns the number of writes (a
// vertex shared by several faces is written once per corner); -1 when the
// model is null, the index is not below the group count or the attribute
// array is absent. The mesh must not be null.
HARLUNE_EXPORT std::int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, WavefrontOBJ::OBJModel* model,
                                                    std::uint32_t groupIndex, std::uint8_t maskValue);
// The same for the faces (in face order) whose smoothing id is entry
// smoothingIndex (0-based) of the model's smoothing-group ids.
HARLUNE_EXPORT std::int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, WavefrontOBJ::OBJModel* model,
                                                             std::uint32_t smoothingIndex, std::uint8_t maskValue);

// For every edge of every face of group groupIndex (0-based), counts one
// finding per face outside the group that uses both of the edge's vertices
// (found through the faces of its first vertex) and ORs the edge's bits into
// the face's own crease record. Bits already set stay set; neighbours'
// records are not touched. Returns the number of findings (an edge shared
// with two outside faces counts twice); -1 when the model or the mesh is
// null, the index is not below the group count, the crease array is absent,
// its record count differs from the model's face count, or the links cannot
// be built.
HARLUNE_EXPORT std::int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model,
                                                       std::uint32_t groupIndex);
// The same for the faces whose smoothing id is entry smoothingIndex of the
// model's ids; a neighbour is outside when its smoothing id differs.
HARLUNE_EXPORT std::int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model,
                                                               std::uint32_t smoothingIndex);

}  // extern "C"
