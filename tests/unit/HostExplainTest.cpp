// What the substitute host says a failed call means: for each function the
// cause the library had, found from the call and what the host knows after
// it, in the order the library tests the call.
#include "host/Explain.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using HostScript::CallFacts;
using HostScript::Statement;

// Turns one script line into the statement that Explain takes. A line that does not parse fails
// the test with the parser's own error, but the check is not fatal, so the remaining rows still
// run.
Statement Call(const std::string& line) {
  std::optional<Statement> s;
  std::string error;
  EXPECT_TRUE(HostScript::ParseLine(line, 1, s, error)) << line << ": " << error;
  // After a failed parse the optional may hold nothing; value_or then gives a default Statement
  // instead of reading an empty optional.
  return s.value_or(Statement());
}

// The figure loaded (13 vertices, 12 faces, 4 groups, 3 smoothing groups)
// and a host mesh of the same counts with two host group names.
CallFacts Figure() {
  // Facts not assigned below, such as path, wroteOutput and fileVertices, keep what CallFacts
  // starts with; the rows that depend on them set them in their change.
  CallFacts f;
  f.modelLoaded = true;
  // Equal to hostVertices, so a mask transfer passes the count check unless a row breaks it: with
  // hostVertices set to 3 the expected text names 13 against 3.
  f.modelVertices = 13;
  f.modelFaces = 12;
  // Group 4 is the last valid number: exporting group 4 gets past the range check and is explained
  // by its missing folder, while 5 is past the last.
  f.modelGroups = 4;
  // Kept different from modelGroups so that mixing up the two counts shows: 4 is a valid group but
  // is past the last smoothing group.
  f.modelSmoothGroups = 3;
  // The plain GetFile and CloseFolder rows rely on this; the rows about nobuffer and about the end
  // of the listing open it first.
  f.listingOpen = false;
  f.hostMesh = true;
  f.hostVertices = 13;
  f.hostFaces = 12;
  // Host groups count from 0, so with two names the valid numbers are 0 and 1, and 2 is the first
  // one refused. Having no names at all is a separate state, which a row makes with reset().
  f.hostGroupNames = 2;
  return f;
}

// One row of the table: a call, the result it gave, the text expected for it, and what differs
// from Figure() at that moment.
struct Case {
  const char* line;
  // The number alone does not tell a failure. A 0 from GetOBJInfo is a failure when no model is
  // loaded but a true count when the model has no faces, and -3 from GetMesh3DInfo "importOffsetX"
  // is simply the stored value.
  float result;
  // The whole text, compared exactly, so rewording a message in Explain means changing its row
  // here. An empty text means that Explain must stay silent.
  const char* meaning;
  // Defaults to a function that does nothing, so rows may end after the meaning and the loop can
  // call it without a test; calling an empty std::function would throw.
  std::function<void(CallFacts&)> change = [](CallFacts&) {};
};

TEST(HostExplain, EachFailureGetsItsCause) {
  // Clears only the flag and leaves the counts at 13, 12, 4 and 3, so the missing model has to be
  // recognised from modelLoaded and not from a count of zero. noMesh does the same with hostMesh.
  const auto noModel = [](CallFacts& f) { f.modelLoaded = false; };
  const auto noMesh = [](CallFacts& f) { f.hostMesh = false; };
  // The results are written in by hand, not obtained from the library, so each must be one the
  // function really returns for that cause. Fractions show how number and result work together:
  // "name" with 0.5 and -1 is explained as group 0, below the first, while "vertexCount" with 0.5
  // and 0 gets no text because that result is no failure.
  const Case cases[] = {
      // A model: loading it, its counts and its groups.
      {"LoadOBJFile \"gone.obj\"", -1, "the file was not loaded, and no model is loaded now: the reader's message follows",
       [](CallFacts& f) { f.wroteOutput = true; }},
      {"LoadOBJFile \"gone.obj\" 0 nobuffer", -1,
       "the file was not loaded, and no model is loaded now; without nobuffer the output would show the reader's "
       "message"},
      {"GetOBJInfo \"vertexCount\"", 0, "not a count, as no model is loaded: LoadOBJFile loads one", noModel},
      {"GetOBJInfo \"vertexcount\"", 0,
       "not a count, as the key \"vertexcount\" is none of these: \"vertexCount\", \"faceCount\", \"groupCount\", "
       "\"smoothGroupCount\"; did you mean \"vertexCount\"?"},
      {"GetOBJInfo \"faceCount\"", 0, "", [](CallFacts& f) { f.modelFaces = 0; }},  // a true count
      {"GetOBJGroupInfo null 1", -1, "a key is needed: \"name\", \"vertexCount\""},
      {"GetOBJGroupInfo \"name\" 1", -1, "no model is loaded: LoadOBJFile loads one", noModel},
      {"GetOBJGroupInfo \"name\" 1e12", -1, "the model has 4 groups: 1e12 is past the last"},
      {"GetOBJGroupInfo \"name\" -7", -1, "the model's 4 groups are numbered from 1: -7 is none of them"},
      {"GetOBJGroupInfo \"name\" 0.5", -1, "0.5 counts as 0, and the model's 4 groups are numbered from 1"},
      {"GetOBJGroupInfo \"name\" 0", -1, "the model's one group is number 1: 0 is none of them",
       [](CallFacts& f) { f.modelGroups = 1; }},
      {"GetOBJGroupInfo \"name\" 1", -1, "the model has no groups", [](CallFacts& f) { f.modelGroups = 0; }},
      {"GetOBJGroupInfo \"name\" 1 nobuffer", -2,
       "\"name\" copies the group's name into the output buffer, which nobuffer leaves out"},
      {"GetOBJGroupInfo \"Name\" 1", -1, "the key \"Name\" is none of these: \"name\", \"vertexCount\"; did you mean \"name\"?"},
      {"GetOBJSmoothGroupInfo \"value\" 4", -1, "the model has 3 smoothing groups: 4 is past the last"},
      {"GetOBJSmoothGroupInfo \"values\" 1", -1,
       "the key \"values\" is none of these: \"count\", \"value\"; did you mean \"value\"?"},
      // The host mesh: its settings and the transfers onto it.
      {"SetMesh3DInfo \"maskValue\" 200", -1,
       "there is no host mesh: mesh \"file.obj\" or mesh VERTICES FACES makes one", noMesh},
      {"SetMesh3DInfo \"smoothall\"", -1,
       "the key \"smoothall\" is none of these: \"maskValue\", \"smoothAll\", \"importScaleX\", \"importScaleY\", "
       "\"importScaleZ\", \"importOffsetX\", \"importOffsetY\", \"importOffsetZ\"; did you mean \"smoothAll\"?"},
      {"GetMesh3DInfo \"importOffsetX\"", -3, ""},  // the value stored, not a failure
      {"GetMesh3DInfo \"groupCount\"", -1,
       "the host mesh has no group names: they follow the mesh line, as in mesh \"file.obj\" \"body\" \"head\"",
       [](CallFacts& f) { f.hostGroupNames.reset(); }},
      {"GetMesh3DInfo \"groupName\" 2", -1,
       "host groups are numbered from 0, unlike the model's: the host mesh has 2, and 2 is none of them"},
      {"GetMesh3DInfo \"groupName\" 0 nobuffer", -1,
       "\"groupName\" copies the host group's name into the output buffer, which nobuffer leaves out"},
      {"SetMesh3DFromOBJGroup \"mask\" 1", -3, "the model has 13 vertices, the host mesh 3: a transfer needs the same count",
       [](CallFacts& f) { f.hostVertices = 3; }},
      {"SetMesh3DFromOBJGroup \"mask\" 5", -1, "the model has 4 groups: 5 is past the last"},
      {"SetMesh3DFromOBJGroup \"mask\" 1", -1,
       "there is no host mesh: mesh \"file.obj\" or mesh VERTICES FACES makes one", noMesh},
      {"SetMesh3DFromOBJGroup \"masks\" 1", -1, "the mode \"masks\" is none of these: \"mask\", \"crease\"; did you mean \"mask\"?"},
      {"SetMesh3DFromOBJGroup \"crease\" 0.5", -1, "0.5 counts as 0, and the model's 4 groups are numbered from 1"},
      {"SetMesh3DFromOBJGroup \"crease\" 1", -1,
       "the model has 12 faces, the host mesh 11: a crease transfer needs the same count",
       [](CallFacts& f) { f.hostFaces = 11; }},
      {"SetMesh3DFromOBJSmoothGroup \"mask\" 0", -1, "the model's 3 smoothing groups are numbered from 1: 0 is none of them"},
      // Files and folders.
      {"ExportOBJGroup \"out/head.obj\" 4", -1, "the folder \"out\" does not exist",
       [](CallFacts& f) { f.path.parent = "out", f.path.parentIsFolder = false; }},
      {"ExportOBJGroup \"out\" 0", -1, "\"out\" is a folder", [](CallFacts& f) { f.path.exists = f.path.isFolder = true; }},
      {"ExportOBJGroup \"x.obj\" 5", -1, "the model has 4 groups: 5 is past the last; 0 exports the whole model"},
      {"ExportOBJGroup \"/dev/full\" 0", -1, "the file was not written: is the disk full?"},
      {"ExportOBJGroup \"x.obj\" 0", -1, "the model has no vertices: there is nothing to write",
       [](CallFacts& f) { f.modelVertices = 0; }},
      {"ExportOBJSmoothGroup \"x.obj\" 0.5", -1,
       "0.5 counts as 0, which exports the faces outside every smoothing group: the model may have none, or the disk "
       "is full"},
      {"ReplaceOBJVertices \"lean.obj\"", -3,
       "the file has 12 vertices, the model 13: the positions are taken only from a file of the same count; the model "
       "is as it was",
       [](CallFacts& f) { f.fileVertices = 12; }},
      {"ReplaceOBJVertices \"gone.obj\"", -2,
       "cannot read \"gone.obj\": No such file or directory; the model is as it was",
       [](CallFacts& f) { f.path.missingWhy = "No such file or directory"; }},
      {"ReplaceOBJVertices \"\"", -1, "a path is needed"},
      {"OpenFolder \"a.obj\"", -1, "\"a.obj\" is not a folder; no listing is open now",
       [](CallFacts& f) { f.path.exists = true; }},
      {"GetFile", -1, "no listing is open: OpenFolder opens one"},
      {"GetFile null 0 nobuffer", -1,
       "GetFile copies the entry's name into the output buffer, which nobuffer leaves out: no entry was read",
       [](CallFacts& f) { f.listingOpen = true; }},
      {"GetFile", -3, "the listing has no more entries (CloseFolder ends it)", [](CallFacts& f) { f.listingOpen = true; }},
      {"CloseFolder", -1, "no listing is open"},
      {"FileDelete \"examples\"", -1, "\"examples\" is a folder that is not empty",
       [](CallFacts& f) { f.path.exists = f.path.isFolder = true; }},
      // No word for a result that is no failure, nor for a function that is not the host's.
      {"GetOBJGroupInfo \"vertexCount\" 0.5", 0, ""},
      {"Mesh3D_IsLoaded", -1, ""},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so a change such as closing the model or emptying its groups cannot
    // leak into the rows after it.
    CallFacts facts = Figure();
    // Has to come before Explain, which sees the facts only as they stand when it is called.
    c.change(facts);
    // Not fatal, so one run reports every row that differs, each named by its script line.
    EXPECT_EQ(HostScript::Explain(Call(c.line), c.result, facts), c.meaning) << c.line;
  }
}

}  // namespace
