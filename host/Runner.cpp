/*
 * Runs a script's parsed statements in order against a plug-in library opened by the caller, and
 * stops at the first one that fails. A mesh statement replaces the current host mesh; plug-in
 * calls receive that mesh's table, and the later masks, creases and render statements read back
 * the bytes the calls left in it. Results go to standard output and failures to standard error
 * with the script's name and line. The host mesh, its optional shape and the output buffer live
 * from statement to statement, so a statement's effect depends on those before it.
 */
#include "host/Runner.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string_view>

#include "host/Exports.h"
#include "host/Explain.h"
#include "host/InputFile.h"
#include "host/Render.h"

namespace HostScript {

namespace {

using PluginFunction = float (*)(const char*, double, char*, std::int32_t, std::int32_t, std::int32_t, void*);

// Counted on the raw text before quoting: 2000 bytes are shown whole, 2001 are cut and followed by
// the full size, unless full output was asked for.
constexpr std::size_t kShownOutputBytes = 2000;

std::string FormatFloat(float f) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, f);
  return std::string(text, result.ptr);
}

// "A", "A or B", "A, B or C".
std::string Alternatives(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// The fill must not contain a zero byte: TakeText takes the first zero it finds as the end of a
// text the library wrote.
OutputBuffer::OutputBuffer() : bytes_(new char[kCapacity]) { std::memset(bytes_.get(), kSentinel, kCapacity); }

// Returns false when the buffer holds no terminator, that is, when the call left no text. An empty
// text still counts as written: its length is 0 and one byte is refilled. Only the text and its
// terminator get the sentinel back, so "abc" costs 4 bytes and not the whole capacity.
bool OutputBuffer::TakeText(std::string& text) {
  const void* end = std::memchr(bytes_.get(), '\0', kCapacity);
  if (!end) return false;
  const std::size_t length = static_cast<const char*>(end) - bytes_.get();
  text.assign(bytes_.get(), length);
  std::memset(bytes_.get(), kSentinel, length + 1);
  return true;
}

Runner::Runner(void* library, std::string libraryPath, std::string scriptName, bool fullOutput)
    : library_(library),
      libraryPath_(std::move(libraryPath)),
      scriptName_(std::move(scriptName)),
      fullOutput_(fullOutput) {}

bool Runner::Run(const std::vector<Statement>& statements) {
  // Looks ahead for a render before anything runs, because the mesh statement that must keep the
  // shape comes earlier than the render that needs it.
  for (const Statement& s : statements) {
    if (s.kind == Statement::Kind::Render) keepShapes_ = true;
  }
  for (const Statement& s : statements) {
    if (!RunOne(s)) return false;
    // Puts each statement's output out before the next one enters the library, so it is not lost
    // if that call ends the process.
    std::cout.flush();
  }
  return true;
}

// Always returns false, so that callers can report and stop in one return. Standard output is
// flushed first to keep the message after the results that led to it.
bool Runner::Fail(const Statement& s, const std::string& message) {
  std::cout.flush();
  std::cerr << Printable(scriptName_) << ":" << s.line << ": " << message << "\n"
            << "harlune-host: stopped; the lines after it were not run\n";
  return false;
}

void* Runner::HostTable() { return mesh_ ? mesh_->Table() : noMeshTable_; }

bool Runner::RunOne(const Statement& s) {
  switch (s.kind) {
    case Statement::Kind::Call: return Call(s);
    case Statement::Kind::MeshFromFile: return MeshFromFile(s);
    case Statement::Kind::MeshOfCounts: return MakeMesh(s, s.vertexCount, s.faceCount, "");
    case Statement::Kind::NoMesh:
      mesh_.reset();
      shape_.reset();
      std::cout << "mesh: none\n";
      return true;
    case Statement::Kind::Masks:
      PrintRecordBytes("masks", AMash3DDXF::kVertexAttributes, AMash3DDXF::kMaskByte, false, "vertices");
      return true;
    case Statement::Kind::Creases:
      PrintRecordBytes("creases", AMash3DDXF::kFaceCreases, AMash3DDXF::kCreaseByte, true, "faces");
      return true;
    case Statement::Kind::Echo: std::cout << *s.text << "\n"; return true;
    case Statement::Kind::Render: return Render(s);
  }
  return true;
}

bool Runner::Call(const Statement& s) {
  const auto function = reinterpret_cast<PluginFunction>(dlsym(library_, s.function.c_str()));
  if (!function) return Fail(s, NotExported(s.function));

  // A null text and an empty text are different arguments to the library, and the printed call
  // keeps them apart as null and a quoted empty string.
  const char* text = s.text ? s.text->c_str() : nullptr;
  char* output = s.outputBuffer ? output_.data() : nullptr;
  const float result = function(text, s.value, output, 0, 0, 0, HostTable());

  std::string written;
  // Taken right after the call, which also refills the buffer for the next one. With nobuffer the
  // library got a null pointer, so there is nothing to look for.
  const bool wrote = s.outputBuffer && output_.TakeText(written);
  std::cout << s.function << "(" << (s.text ? Quote(*s.text) : "null") << ", " << s.valueText
            << (s.outputBuffer ? "" : ", nobuffer") << ") = " << FormatFloat(result);
  if (WantsExplanation(s, result)) {
    const std::string meaning = Explain(s, result, FactsAfter(s, result, wrote));
    if (!meaning.empty()) std::cout << "  (" << meaning << ")";
  }
  std::cout << "\n";
  if (wrote) {
    std::cout << "    output: ";
    if (fullOutput_ || written.size() <= kShownOutputBytes) {
      std::cout << Quote(written) << "\n";
    } else {
      std::cout << Quote(std::string_view(written).substr(0, kShownOutputBytes)) << "... (" << written.size()
                << " bytes in all)\n";
    }
  }
  return true;
}

// The model's count under key, as GetOBJInfo gives it (0 without one).
std::uint32_t Runner::ModelCount(const char* key) {
  const auto info = reinterpret_cast<PluginFunction>(dlsym(library_, "GetOBJInfo"));
  if (!info) return 0;
  const float count = info(key, 0.0, nullptr, 0, 0, 0, HostTable());
  // Converting a float outside the range of a 32-bit unsigned integer is undefined, so the bounds
  // come first; 4294967296 is 2 to the power 32. A negative result or NaN fails the comparisons
  // and gives 0. Counts above 16777216 may arrive rounded, as a float holds no more exact
  // integers.
  return count > 0 && count < 4294967296.0f ? static_cast<std::uint32_t>(count) : 0;
}

// What the explanation of a call's result needs: the library's state as it
// exports it and GetOBJInfo counts it, the host mesh, and the call's path.
CallFacts Runner::FactsAfter(const Statement& s, float result, bool wroteOutput) {
  CallFacts f;
  // dlsym gives the address of the exported variable, so one dereference yields the pointer it
  // holds. If the library has no such symbol, the fact keeps its default.
  if (void* const* model = static_cast<void* const*>(dlsym(library_, "gOBJModel"))) f.modelLoaded = *model != nullptr;
  if (void* const* listing = static_cast<void* const*>(dlsym(library_, "folder"))) f.listingOpen = *listing != nullptr;
  f.modelVertices = ModelCount("vertexCount");
  f.modelFaces = ModelCount("faceCount");
  f.modelGroups = ModelCount("groupCount");
  f.modelSmoothGroups = ModelCount("smoothGroupCount");
  if (mesh_) {
    f.hostMesh = true;
    f.hostVertices = mesh_->Count(AMash3DDXF::kVertexAttributes);
    f.hostFaces = mesh_->Count(AMash3DDXF::kFaceCreases);
    if (mesh_->Record()->GroupNames()) f.hostGroupNames = mesh_->Count(AMash3DDXF::kGroupNames);
  }
  f.wroteOutput = wroteOutput;
  // The text is dereferenced unchecked here and below, so both predicates may say yes only for a
  // call that has one.
  if (NeedsPathFacts(s)) f.path = LookAt(*s.text);
  if (NeedsFileVertices(s, result)) {
    std::ifstream in;
    std::string why;
    if (OpenForReading(*s.text, in, why)) {
      const OBJCounts counts = CountOBJElements(in);
      if (!in.bad()) f.fileVertices = counts.vertices;
    }
  }
  return f;
}

// The message for a name the library does not export, with the exported
// names closest to it.
std::string Runner::NotExported(const std::string& name) {
  std::string message = "the library exports no function " + name;
  std::vector<std::string> exported;
  // dlsym can only answer for a name it is given, so the list of exported names is read from the
  // library file's own bytes.
  std::ifstream in(libraryPath_, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!HostExports::ExportedFunctions(bytes.str(), exported)) {
    // The symbol table could not be read: the host's own functions that the
    // library resolves are the candidates.
    for (const char* host : HostExports::kHostFunctions) {
      if (dlsym(library_, host)) exported.emplace_back(host);
    }
  }
  const std::vector<std::string> closest = HostExports::ClosestNames(name, exported);
  if (!closest.empty()) return message + "; did you mean " + Alternatives(closest) + "?";
  return message + " (harlune-host --list shows the functions it exports)";
}

// The current mesh stays untouched until the file has passed every check; only MakeMesh replaces
// it.
bool Runner::MeshFromFile(const Statement& s) {
  std::ifstream in;
  std::string why;
  const std::string file = "the OBJ file " + Quote(*s.text);
  const std::string cannot = "cannot read " + file + " for the host mesh: ";
  if (!OpenForReading(*s.text, in, why)) return Fail(s, cannot + why);
  std::string head(kTextCheckBytes, '\0');
  head.resize(static_cast<std::size_t>(in.read(&head[0], static_cast<std::streamsize>(head.size())).gcount()));
  // Has to be tested before the clear below, which would erase the error.
  if (in.bad()) return Fail(s, cannot + "reading it failed");
  const std::string notText = NotText(head);
  if (!notText.empty()) return Fail(s, file + " is not text (" + notText + "): it cannot make a host mesh");
  // A file shorter than the checked head leaves the stream in a failed state, in which seekg would
  // not move it.
  in.clear();
  if (!in.seekg(0)) return Fail(s, cannot + "it cannot be read from its start again (is it a pipe?)");
  OBJCounts counts;
  std::unique_ptr<OBJShape> shape;
  try {
    if (keepShapes_) {
      shape = std::make_unique<OBJShape>();
      counts = ReadOBJShape(in, *shape);
    } else {
      counts = CountOBJElements(in);
    }
  } catch (const std::bad_alloc&) {
    return Fail(s, "not enough memory to keep the shape of the OBJ file " + Quote(*s.text) + " for render");
  }
  if (in.bad()) return Fail(s, cannot + "reading it failed");
  if (counts.vertices == 0) return Fail(s, file + " has no v line: a host mesh needs its vertices");
  // Tested on the full counts, before they are narrowed to 32 bits for MakeMesh.
  if (counts.vertices > kMaxMeshElements || counts.faces > kMaxMeshElements)
    return Fail(s, "the OBJ file is too large for a host mesh (more than " + std::to_string(kMaxMeshElements) +
                       " vertices or faces)");
  if (!MakeMesh(s, static_cast<std::uint32_t>(counts.vertices), static_cast<std::uint32_t>(counts.faces),
                " from " + Quote(*s.text)))
    return false;
  // Must follow MakeMesh, which drops the shape. The pointer is null when the script has no
  // render.
  shape_ = std::move(shape);
  return true;
}

// Drops the old mesh before allocating the new one, so the two are not held at once, and drops the
// shape with it, so that a mesh made of counts can't be drawn with an earlier file's shape.
bool Runner::MakeMesh(const Statement& s, std::uint32_t vertices, std::uint32_t faces, const std::string& source) {
  mesh_.reset();
  shape_.reset();
  auto mesh = std::make_unique<HostMesh>();
  mesh->SetArray(AMash3DDXF::kVertexAttributes, vertices, AMash3DDXF::kVertexAttributeSize);
  mesh->SetArray(AMash3DDXF::kFaceCreases, faces, AMash3DDXF::kCreaseRecordSize);
  if (!s.groupNames.empty()) mesh->SetGroupNames(s.groupNames);
  mesh_ = std::move(mesh);
  std::cout << "mesh: " << vertices << (vertices == 1 ? " vertex, " : " vertices, ") << faces
            << (faces == 1 ? " face" : " faces");
  if (!s.groupNames.empty())
    std::cout << ", " << s.groupNames.size() << (s.groupNames.size() == 1 ? " host group" : " host groups");
  std::cout << source << "\n";
  return true;
}

bool Runner::Render(const Statement& s) {
  if (!mesh_) return Fail(s, "render needs a host mesh made from an OBJ file (mesh \"file.obj\") first");
  // Run turned shape keeping on for any script with a render, so a mesh without a shape can only
  // be one made of counts.
  if (!shape_)
    return Fail(s, "render draws a host mesh made from an OBJ file (mesh \"file.obj\"); this one was made of "
                   "counts (mesh VERTICES FACES) and has no shape");
  // The bytes as the library left them in the host's records.
  HostRender::HostSamples samples;
  const std::uint32_t vertices = mesh_->Count(AMash3DDXF::kVertexAttributes);
  const std::uint32_t faces = mesh_->Count(AMash3DDXF::kFaceCreases);
  samples.vertexMasks.resize(vertices);
  for (std::uint32_t v = 0; v < vertices; ++v)
    samples.vertexMasks[v] = mesh_->Element(AMash3DDXF::kVertexAttributes, v)[AMash3DDXF::kMaskByte];
  samples.faceCreases.resize(faces);
  for (std::uint32_t f = 0; f < faces; ++f)
    samples.faceCreases[f] = mesh_->Element(AMash3DDXF::kFaceCreases, f)[AMash3DDXF::kCreaseByte];

  const int width = static_cast<int>(s.width), height = static_cast<int>(s.height);
  std::string why;
  if (IsDirectory(*s.text)) {
    why = "it is a directory";
  } else {
    try {
      const HostRender::Picture picture = HostRender::Draw(*shape_, samples, s.view, width, height, s.up);
      // The returned bool is not needed: WritePSD sets why whenever it fails, and an empty why is
      // what counts as success below.
      HostRender::WritePSD(picture, *s.text, why);
    } catch (const std::bad_alloc&) {
      // Reached both when drawing the layers and when building the file in memory runs out of
      // room.
      why = "not enough memory for a picture of " + std::to_string(width) + " x " + std::to_string(height);
    }
  }
  if (!why.empty()) return Fail(s, "render " + Quote(*s.text) + ": " + why);
  std::cout << "render: " << Quote(*s.text) << ", " << width << " x " << height << ", "
            << HostRender::NameOfView(s.view) << " view" << (s.up == HostRender::Up::Z ? " (z up)" : "") << " of "
            << shape_->FaceCount() << (shape_->FaceCount() == 1 ? " face" : " faces")
            << (shape_->groupNames.empty() ? "\n" : "; its groups:\n") << HostRender::Legend(*shape_);
  return true;
}

// Byte `byte` of every record of the array at meshOffset, 16 to a row, each
// row led by the 1-based number of its first record.
void Runner::PrintRecordBytes(const char* what, std::size_t meshOffset, std::size_t byte, bool hex,
                              const char* unit) {
  // A missing mesh is printed as a result and does not stop the script, unlike in render.
  if (!mesh_) {
    std::cout << what << ": no host mesh\n";
    return;
  }
  const std::uint32_t count = mesh_->Count(meshOffset);
  std::cout << what << " of " << count << " " << unit << (hex ? " (hex)" : "") << ":\n";
  for (std::uint32_t i = 0; i < count; ++i) {
    // Record 16 (0-based) starts the second row, labelled 17. The line break goes before each row
    // but the first, so the last row is closed after the loop, and an empty array prints its
    // heading alone.
    if (i % 16 == 0) {
      if (i) std::cout << "\n";
      char label[16];
      std::snprintf(label, sizeof label, "%8u:", static_cast<unsigned>(i + 1));
      std::cout << label;
    }
    const unsigned value = mesh_->Element(meshOffset, i)[byte];
    char cell[8];
    std::snprintf(cell, sizeof cell, hex ? " %02x" : " %u", value);
    std::cout << cell;
  }
  if (count) std::cout << "\n";
}

}  // namespace HostScript
