// Performance files: each of the three kinds read by its magic, the size
// limit, paths that are not regular files, atomic saves that keep the old
// file on failure, and the admission check against a budget.
#include "engine/files/performance_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "tests/engine/files/files_folder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/special_files.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::engine {
namespace {

namespace stdfs = std::filesystem;
using namespace synth::automation_test;
using Bytes = std::vector<std::uint8_t>;

class PerformanceFileTest : public files_test::FilesFolderTest {
 protected:
  // Writes straight to the path, without the atomic writers under test, to set up what a test
  // finds on disk. An ofstream truncates by default, so earlier content goes, and empty bytes
  // leave an empty file.
  static void put(const stdfs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
};

// Two sources and a take with two commands, one at 5 and one at 50. The take is not empty, so a
// test can tell commands added by a bake from those already there.
synth::PerformanceProject small_project() {
  return project_of(scene_of({warm_source(), fm_source()}),
                    take_of({{5, modular(0, synth::ParameterChange{cutoff_key(), 1000.0f})},
                             {50, synth::engine_command::MasterGain{0.5f}}},
                            1000));
}

// Tests compare projects through their encoded bytes. A project that does not encode makes value()
// throw, which fails the test.
Bytes project_bytes(const synth::PerformanceProject& project) {
  return synth::encode_performance_project(project).value();
}

// Folds a result into one string, so success and each failure can be compared in the same way; a
// successful read is the word "read".
std::string text_of(const PerformanceFileResult<EditablePerformance>& read) {
  return read ? std::string("read") : read.error();
}

TEST_F(PerformanceFileTest, ASavedProjectOpensAsAProjectWithoutLanesOrTempo) {
  const synth::PerformanceProject project = small_project();
  const stdfs::path path = folder_ / "take.kzproj";
  // The save has to replace an existing file. The single name checked below also shows that no
  // temporary stays beside it.
  put(path, Bytes{'o', 'l', 'd'});
  ASSERT_TRUE(write_compiled_project_file(path, project));
  EXPECT_EQ(names(), std::vector<std::string>{"take.kzproj"});
  EXPECT_EQ(contents(path), project_bytes(project));

  auto read = read_performance_file(path);
  // This assertion ends the test on failure, so the lines below may dereference the result.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->kind, PerformanceFileKind::Project);
  // The editing session finds the same opened lanes in the document.
  ASSERT_NE(sound::performance_entry_automation(read->clock), nullptr);
  // Compares addresses, not contents: the result and the document must share one opened object. An
  // equal copy would fail here.
  EXPECT_EQ(&sound::performance_entry_automation(read->clock)->opened(), read->automation.get());
  ASSERT_TRUE(read->automation);
  EXPECT_TRUE(read->automation->lanes.empty());
  // A plain project still gets an automation object, with an empty lane list, but no tempo map.
  EXPECT_FALSE(read->clock.tempo.has_value());
  ASSERT_TRUE(read->clock.performance);
  EXPECT_EQ(project_bytes(*read->clock.performance), project_bytes(project));
}

TEST_F(PerformanceFileTest, AnAutomationDocumentOpensWithItsLanesAndTheirBake) {
  // One lane on the cutoff runs linearly from 100 at 0 to 400 at 40. With a quantum of 4 that span
  // is ten quanta, so the bake has changes to add. The take's own cutoff change at 5 falls inside
  // it.
  const synth::AutomationDocument document{
      small_project(),
      {lane_of(0, 0, synth::AutomationTarget::parameter(cutoff_key()),
               {p32(0, 100.0f, synth::AutomationCurve::Linear), p32(40, 400.0f)})},
      4};
  const stdfs::path path = folder_ / "take.kzauto";
  ASSERT_TRUE(write_automation_document_file(path, document));
  // The writer must store exactly the encoder's bytes for the same project, lanes and quantum,
  // with nothing added around them.
  EXPECT_EQ(contents(path),
            synth::encode_automation_document(document.project, document.lanes, 4).value());

  auto read = read_performance_file(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->kind, PerformanceFileKind::Automation);
  // The editing session finds the same opened lanes in the document.
  ASSERT_NE(sound::performance_entry_automation(read->clock), nullptr);
  EXPECT_EQ(&sound::performance_entry_automation(read->clock)->opened(), read->automation.get());
  ASSERT_EQ(read->automation->lanes.size(), 1u);
  // The lane comes back with its two points as written, not as the changes baked from them.
  EXPECT_EQ(read->automation->lanes[0].points.size(), 2u);
  EXPECT_EQ(read->automation->quantum, 4u);
  EXPECT_FALSE(read->clock.tempo.has_value());
  // The document's performance is the baked project, while the unbaked one stays reachable through
  // the automation.
  EXPECT_EQ(project_bytes(*read->clock.performance), project_bytes(read->automation->baked));
  // The bake added the lane's changes to the take.
  EXPECT_GT(read->automation->baked.take->commands().size(),
            document.project.take->commands().size());

  // The automation of the opened file writes back as the same file.
  EXPECT_EQ(read->clock.automation->encode_automation_file().value(), contents(path));
}

TEST_F(PerformanceFileTest, ATempoFileOpensWithItsMapAndTheAutomationItCarries) {
  const synth::AutomationDocument document{small_project(), {}, 1};
  const stdfs::path automation_path = folder_ / "take.kzauto";
  // A tempo document is built around opened automation, so an automation file is written and read
  // back first. Its lane list is empty, which is what the tempo file must show when opened.
  ASSERT_TRUE(write_automation_document_file(automation_path, document));
  auto automation = read_performance_file(automation_path);
  ASSERT_TRUE(automation) << automation.error();

  // Two tempo points: 120 at 0.0 with a linear curve, then 90 at 16.0 with a step.
  const synth::TempoAutomation map{
      1, {{0.0, 120.0, rhythm::TempoCurve::Linear}, {16.0, 90.0, rhythm::TempoCurve::Step}}, {256}};
  const synth::TempoDocument tempo =
      synth::tempo_document_new(automation->clock.automation, map).value();
  const Bytes tempo_bytes = synth::write_tempo_file(tempo).value();
  const stdfs::path path = folder_ / "take.kztempo";
  // The tempo file is encoded by the test and saved through the plain byte writer, which must
  // store the bytes unchanged.
  ASSERT_TRUE(write_bytes_atomically(path, tempo_bytes));
  EXPECT_EQ(contents(path), tempo_bytes);

  auto read = read_performance_file(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->kind, PerformanceFileKind::Tempo);
  // The editing session finds the same opened lanes in the document.
  ASSERT_NE(sound::performance_entry_automation(read->clock), nullptr);
  EXPECT_EQ(&sound::performance_entry_automation(read->clock)->opened(), read->automation.get());
  ASSERT_TRUE(read->clock.tempo.has_value());
  EXPECT_EQ(*read->clock.tempo, map);
  ASSERT_TRUE(read->automation);
  EXPECT_TRUE(read->automation->lanes.empty());
  EXPECT_EQ(project_bytes(*read->clock.performance), project_bytes(*tempo.performance));
  // Writing the opened document again must give the same bytes, so nothing the file holds is lost
  // or reordered by opening it.
  EXPECT_EQ(synth::write_tempo_file(read->clock).value(), tempo_bytes);

  // The unbudgeted reader returns the document itself, so tempo and performance are read from it
  // directly, without the kind and automation fields used above.
  auto unbudgeted = read_performance_file_unbudgeted(path);
  ASSERT_TRUE(unbudgeted) << unbudgeted.error();
  EXPECT_EQ(unbudgeted->tempo, map);
  EXPECT_EQ(project_bytes(*unbudgeted->performance), project_bytes(*tempo.performance));
}

// Whatever the first bytes, the reader they choose gives its own text.
TEST_F(PerformanceFileTest, TheMagicChoosesTheReaderAndShortFilesGoToTheProjectDecoder) {
  // The expected texts come from running each decoder directly on the same bytes, so a change of
  // wording in a decoder does not break the table below. These helpers call error() unchecked:
  // pass only bytes the decoder refuses.
  const auto tempo_text = [](const Bytes& bytes) {
    // read_tempo_file needs a callback for the automation it carries. This one opens nothing and
    // returns an error.
    const synth::TempoFileAutomationReader never =
        [](std::span<const std::uint8_t>, const std::shared_ptr<storage::SynthesisBudget>&)
        -> tl::expected<synth::SharedTempoFileAutomation, std::string> {
      return tl::unexpected(std::string("not reached"));
    };
    return synth::fmt_musical_clock_error(synth::read_tempo_file(bytes, never).error());
  };
  const auto automation_text = [](const Bytes& bytes) {
    return synth::automation_error_message(synth::open_automation_performance(bytes).error());
  };
  const auto project_text = [](const Bytes& bytes) {
    return synth::fmt_performance_project_error(synth::decode_performance_project(bytes).error());
  };
  // Eight bytes of magic followed by 56 zeros: enough to choose a reader, but not a valid
  // document.
  Bytes tempo{'K', 'Z', 'T', 'E', 'M', 'P', 'O', '\n'};
  tempo.resize(64, 0);
  Bytes automation{'K', 'Z', 'A', 'U', 'T', 'O', '\r', '\n'};
  automation.resize(64, 0);
  Bytes project = project_bytes(small_project());
  // Dropping only the last byte keeps the magic whole, so the project decoder is chosen and then
  // finds the end missing.
  project.resize(project.size() - 1);
  // The last three cases hold 5, 7 and 0 bytes, fewer than the eight of a full magic. They expect
  // the project decoder's text, even the one that begins like a tempo file.
  const struct {
    const char* name;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"tempo magic", tempo, tempo_text(tempo)},
      {"automation magic", automation, automation_text(automation)},
      {"a project cut short", project, project_text(project)},
      {"5 bytes", {'K', 'Z', 'P', 'R', 'O'}, project_text({'K', 'Z', 'P', 'R', 'O'})},
      {"the tempo magic less a byte",
       {'K', 'Z', 'T', 'E', 'M', 'P', 'O'},
       project_text({'K', 'Z', 'T', 'E', 'M', 'P', 'O'})},
      {"nothing", {}, project_text({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path path = folder_ / "file";
    // Each round reuses the same path; put truncates it, so no bytes of the previous case remain.
    put(path, c.bytes);
    EXPECT_EQ(text_of(read_performance_file(path)), c.text);
  }
  // The three texts differ, so each case shows which reader ran.
  EXPECT_NE(tempo_text(tempo), automation_text(automation));
  EXPECT_NE(automation_text(automation), project_text({}));
}

TEST_F(PerformanceFileTest, FilesUpTo257MiBAreReadAndOneByteMoreIsRefused) {
  // 257 times 1,048,576 is 269,484,032, the largest size that is read; the second case is one byte
  // more.
  const struct {
    std::uint64_t size;
    bool refused;
  } cases[] = {{269484032, false}, {269484033, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Sparse: zeros, which the project decoder refuses once it has them all.
    const stdfs::path path = folder_ / "sparse.kzproj";
    // The file must exist before it can be resized. Growing it from empty avoids writing 257 MiB
    // of zeros from the test.
    put(path, {});
    stdfs::resize_file(path, c.size);
    const std::string text = text_of(read_performance_file(path));
    // At the limit the project decoder has the bytes and refuses them itself.
    EXPECT_EQ(text, c.refused ? "Performance file exceeds its 257 MiB limit"
                              : "performance project exceeds its byte limit");
    stdfs::remove(path);
  }
}

TEST_F(PerformanceFileTest, AFifoOrAFolderIsRefusedWithoutWaiting) {
  const stdfs::path fifo = folder_ / "take.kzproj";
  if (!test::make_fifo(fifo)) GTEST_SKIP() << "this system has no FIFOs";
  // The link is a regular way to reach an irregular file: the refusal must depend on what the link
  // points to.
  const stdfs::path link = folder_ / "link.kzproj";
  stdfs::create_symlink(fifo, link);
  // A plain blocking open of a FIFO for reading waits until a writer appears. None ever does here,
  // so a reader that opened it that way would hang the test instead of failing it.
  for (const stdfs::path& path : {fifo, link, folder_}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(text_of(read_performance_file(path)), "Performance must be a regular file");
  }
  // A missing file gives the system's text, which names no size or kind.
  const std::string missing = text_of(read_performance_file(folder_ / "missing.kzproj"));
  // The wording belongs to the system, so the test only rules out success and the text for
  // irregular files.
  EXPECT_NE(missing, "read");
  EXPECT_NE(missing, "Performance must be a regular file");
}

TEST_F(PerformanceFileTest, FailedSavesKeepTheOldFileAndLeaveNoTemporary) {
  if (!test::child_processes_supported()) GTEST_SKIP() << "this system cannot fork a test process";
  const stdfs::path path = folder_ / "take.kzproj";
  const Bytes old{'o', 'l', 'd'};
  put(path, old);
  const Bytes project = project_bytes(small_project());
  // The project must be larger than the 1024-byte cap set below, or its save would fit and prove
  // nothing.
  ASSERT_GT(project.size(), 1024u);
  // A file size limit binds root too; the child ignores the signal it sends.
  const test::ChildOutcome outcome = test::run_in_child([&] {
    if (!test::cap_file_size(1024, test::PastTheCap::FailsAsOnAFullDisk)) {
      return std::string("setrlimit failed");
    }
    // 65536 bytes go well past the cap of 1024. Each of the three writers is tried in turn, and
    // one that succeeds is named in the report.
    if (write_bytes_atomically(path, Bytes(65536, 7))) return std::string("bytes written");
    if (write_compiled_project_file(path, small_project())) return std::string("project written");
    const synth::AutomationDocument document{small_project(), {}, 1};
    if (write_automation_document_file(path, document)) return std::string("automation written");
    return std::string("refused");
  });
  // The child reports this word only after all three saves have failed.
  EXPECT_EQ(outcome.report, "refused");
  // Checked once after the three failures: the old three bytes are intact, and the folder holds no
  // other name.
  EXPECT_EQ(contents(path), old);
  EXPECT_EQ(names(), std::vector<std::string>{"take.kzproj"});

  // A folder that does not exist: nothing is created.
  EXPECT_FALSE(write_bytes_atomically(folder_ / "none" / "take.kzproj", old));
  EXPECT_FALSE(stdfs::exists(folder_ / "none"));
}

TEST_F(PerformanceFileTest, AssetsAreAdmittedOnlyWhenTheProjectWasReadIntoTheBudget) {
  const stdfs::path path = folder_ / "take.kzproj";
  ASSERT_TRUE(write_compiled_project_file(path, small_project()));
  // Both budgets have the same limits, so a different answer for them depends on which budget it
  // is and not on its size.
  const auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  const auto other = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto read = read_performance_file(path, budget);
  ASSERT_TRUE(read) << read.error();
  // Reading with a budget admits the project's assets to that budget, which the first check below
  // confirms.
  const synth::PerformanceProject& project = read->automation->project;

  EXPECT_TRUE(check_project_assets_admitted(project, budget));
  EXPECT_TRUE(check_project_assets_admitted(project, nullptr));
  // With no budget there is nothing to be admitted to, so even a project that was never read from
  // a file passes.
  EXPECT_TRUE(check_project_assets_admitted(small_project(), nullptr));
  const char* outside = "compiled patch and document have not been admitted to this resource pool";
  EXPECT_EQ(check_project_assets_admitted(project, other).error(), outside);
  // This project has the same content as the saved one but was built in memory, so equal content
  // does not count as admission.
  EXPECT_EQ(check_project_assets_admitted(small_project(), budget).error(), outside);
}

}  // namespace
}  // namespace veltrane::engine
