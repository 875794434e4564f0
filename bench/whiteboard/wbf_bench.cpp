// Load and save of a whiteboard document with 100000 objects as a .wbf file, against the form a
// user's own tool would pick for the same objects: a zip holding one JSON document (libzip and
// nlohmann-json), written from and read back into the same objects. Prints ms, MB/s and the ratio
// (best of five rounds each). Our save flushes the file and its folder before it reports success;
// libzip does not flush.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "draw_obj_kinds.h"
#include "scratch_folder.h"
#include "wb_document.h"

namespace {

constexpr int kObjects = 100000;
// MakePlans spreads objects over pages 0 to 3, so the document needs this many pages before
// objects are added.
constexpr int kPages = 4;

// What one object is made of, kept so that the peer writes and rebuilds the same objects.
struct ObjectPlan {
  int type = 0;
  int page = 0;
  // When this is empty the object is described by rect instead. Build and ToJson both choose by
  // that test.
  std::vector<WBPoint> points;
  WBRect rect{};
  std::string text;
};

// Used for the original document and again by LoadZipJson, so both formats load into objects made
// the same way. Icons are tested first because they carry a point too; an icon plan must have at
// least one, or front() is undefined.
std::unique_ptr<CDrawObj> Build(const ObjectPlan& plan, int id) {
  auto obj = CreateDrawObj(plan.type, id);
  if (plan.type == WBOBJ_ICON) {
    static_cast<CIconObj*>(obj.get())->SetIcon(136, plan.points.front());
  } else if (!plan.points.empty()) {
    obj->SetPoints(plan.points.data(), plan.points.size());
  } else {
    obj->SetRect(plan.rect);
  }
  if (!plan.text.empty()) obj->SetText(plan.text);
  return obj;
}

// The fixed seed gives the same plans on each run, and an object's position in the list later
// serves as its id.
std::vector<ObjectPlan> MakePlans() {
  std::vector<ObjectPlan> plans;
  std::mt19937 rng(1);
  for (int i = 0; i < kObjects; ++i) {
    ObjectPlan s;
    // Runs through types 1 to 13 in turn. Since 13 and 4 share no factor, every page receives
    // every type.
    s.type = 1 + i % 13;
    s.page = i % kPages;
    if (s.type == WBOBJ_ICON) {
      s.points = {{i, i}};
    } else if (s.type == WBOBJ_POLY || s.type == WBOBJ_PEN || s.type == WBOBJ_PENCIL || s.type <= 2) {
      // Types 1 and 2 get two points, and the other kinds in this branch get twelve.
      s.points.resize(s.type <= 2 ? 2 : 12);
      for (auto& p : s.points) p = {static_cast<int32_t>(rng() % 2000), static_cast<int32_t>(rng() % 2000)};
    } else {
      // A box of 40 x 30 whose place follows from i: object 1234 gets left 234, top 534, right
      // 274, bottom 564.
      s.rect = {i % 500, i % 700, i % 500 + 40, i % 700 + 30};
    }
    if (s.type == WBOBJ_TEXT) s.text = "whiteboard text";
    plans.push_back(std::move(s));
  }
  return plans;
}

// Points become pairs such as [10,20] and a rectangle becomes four numbers. An object has either
// points or rect, and text only when it is not empty; LoadZipJson tests for the same keys.
nlohmann::json ToJson(const std::vector<ObjectPlan>& plans) {
  nlohmann::json objects = nlohmann::json::array();
  for (size_t i = 0; i < plans.size(); ++i) {
    const ObjectPlan& s = plans[i];
    nlohmann::json o = {{"id", i}, {"type", s.type}, {"page", s.page}};
    if (!s.points.empty()) {
      nlohmann::json pts = nlohmann::json::array();
      for (const auto& p : s.points) pts.push_back({p.x, p.y});
      o["points"] = std::move(pts);
    } else {
      o["rect"] = {s.rect.left, s.rect.top, s.rect.right, s.rect.bottom};
    }
    if (!s.text.empty()) o["text"] = s.text;
    objects.push_back(std::move(o));
  }
  return {{"pages", kPages}, {"objects", std::move(objects)}};
}

bool SaveZipJson(const std::string& path, const std::vector<ObjectPlan>& plans) {
  // zip_source_buffer does not copy these bytes, and libzip reads them during zip_close, so text
  // must live until the end of the function.
  const std::string text = ToJson(plans).dump();
  int err = 0;
  // ZIP_TRUNCATE ignores what an earlier round left in the file, so each save starts from an empty
  // archive.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!zip) return false;
  zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
  if (!source || zip_file_add(zip, "document.json", source, ZIP_FL_OVERWRITE) < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
    // to this function.
    if (source) zip_source_free(source);
    zip_discard(zip);
    return false;
  }
  // The compression and writing happen in this call, so its result decides whether the save
  // worked.
  return zip_close(zip) == 0;
}

bool LoadZipJson(const std::string& path, CWBDocument& doc) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!zip) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  std::string text;
  bool ok = zip_stat(zip, "document.json", 0, &st) == 0;
  if (ok) {
    // st.size is the uncompressed length, so a single read can fill the string.
    text.resize(st.size);
    zip_file_t* file = zip_fopen(zip, "document.json", 0);
    // zip_fread returns -1 on error, hence the signed comparison; a short read counts as failure
    // too.
    ok = file && zip_fread(file, text.data(), text.size()) == static_cast<zip_int64_t>(text.size());
    if (file) zip_fclose(file);
  }
  zip_close(zip);
  if (!ok) return false;
  // With false as the last argument, bad JSON gives a discarded value instead of an exception, and
  // the next line turns that into a failed load.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return false;
  // The pages are created before any object is added, in the same order as main builds the
  // original.
  doc.CreateEmptyPages(json.value("pages", 0), 0);
  for (const auto& o : json["objects"]) {
    ObjectPlan s;
    s.type = o["type"];
    s.page = o["page"];
    if (o.contains("points")) {
      for (const auto& p : o["points"]) s.points.push_back({p[0].get<int32_t>(), p[1].get<int32_t>()});
    } else {
      const auto& r = o["rect"];
      s.rect = {r[0].get<int32_t>(), r[1].get<int32_t>(), r[2].get<int32_t>(), r[3].get<int32_t>()};
    }
    if (o.contains("text")) s.text = o["text"];
    doc.AddObject(s.page, Build(s, o["id"].get<int>()));
  }
  return true;
}

// Keeps the shortest round, the one least disturbed by other work. Whatever run destroys before it
// returns is timed as well.
double BestMs(const std::function<void()>& run, int rounds = 5) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// Each rate uses the size of its own file, so 10 million bytes in 50 ms print as 200 MB/s. The
// speed ratio uses times only, and above 1 means .wbf is faster.
void Report(const char* what, double ms, size_t bytes, double peerMs, size_t peerBytes) {
  std::printf("%-5s .wbf %8.2f ms %7.1f MB/s | zip of JSON %8.2f ms %7.1f MB/s | speed ratio %.2f\n", what, ms,
              bytes / 1e6 / (ms / 1e3), peerMs, peerBytes / 1e6 / (peerMs / 1e3), peerMs / ms);
}

}  // namespace

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  // A false result ends the program with the exit code that the call filled in.
  if (!StartBenchmark(argc, argv, "wbf_bench", "", scratch, exitCode)) return exitCode;
  const std::vector<ObjectPlan> plans = MakePlans();
  CWBDocument doc;
  doc.CreateEmptyPages(kPages, 0);
  // The index becomes the id, the same one ToJson writes.
  for (size_t i = 0; i < plans.size(); ++i) doc.AddObject(plans[i].page, Build(plans[i], static_cast<int>(i)));
  const std::string path = scratch.Path("doc.wbf"), zipPath = scratch.Path("doc.zip");

  // Saving comes first because the load rounds below read the files left by the last save round.
  const double saveMs = BestMs([&] { doc.Save(path.c_str()); });
  // Building the JSON tree and turning it into text are part of the timed work, as they are part
  // of such a save.
  const double zipSaveMs = BestMs([&] {
    if (!SaveZipJson(zipPath, plans)) std::fprintf(stderr, "wbf_bench: the zip could not be written\n");
  });
  const double loadMs = BestMs([&] {
    // A new document each round keeps objects from piling up between rounds; its destruction falls
    // inside the timed part, for the zip load as well.
    CWBDocument back;
    back.SetTempFolder(scratch.Dir() + "/");
    back.Load(path.c_str());
  });
  const double zipLoadMs = BestMs([&] {
    CWBDocument back;
    if (!LoadZipJson(zipPath, back)) std::fprintf(stderr, "wbf_bench: the zip could not be read\n");
  });
  // Done outside the timed rounds, only to learn the size used for the rates.
  const size_t bytes = doc.SaveToBytes().size();
  std::error_code ec;
  const size_t zipBytes = static_cast<size_t>(std::filesystem::file_size(zipPath, ec));
  std::printf("%d objects: .wbf %zu bytes, zip of JSON %zu bytes\n", kObjects, bytes, zipBytes);
  Report("save", saveMs, bytes, zipSaveMs, zipBytes);
  Report("load", loadMs, bytes, zipLoadMs, zipBytes);
  return 0;
}
