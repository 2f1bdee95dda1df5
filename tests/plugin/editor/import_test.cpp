// Importing a sound through the retained editor session of a real
// controller paired with the processor, without a view: the import's
// identity, the worker preparing the sound while the current one plays on,
// stale and failing preparations, and Apply reaching the processor as one
// import.
#include "app/plugin/editor/import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/preset/preset_file.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;
using Action = ImportAction;

// Runs the import against a simulated clock while the preparing worker runs in real time. Tests
// therefore wait in two ways: pump_until advances the coordinator, and poll_until watches flags
// that another thread sets.
class ImportTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    // The host reads now_ through this callback, so its time stands still except when pump_until
    // moves it.
    host().set_clock([this] { return now_; });
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("veltrane-import-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The hooks set by the tests capture locals of the test body by reference. Those are gone by
    // now, so the hook is cleared before the base class tears down the host.
    import_worker_hook_set(nullptr);
    EditorHostFixture::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }
  ImportPreview& preview() { return coordinator().import_preview; }

  // Tests the condition before each pass, so one that already holds costs no pass, and once more
  // after the last. The default 2000 passes cover two simulated seconds without sleeping. A
  // failing pass is recorded as a test failure but does not end the loop.
  bool pump_until(const std::function<bool()>& done, int passes = 2000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      now_ += 1ms;
      auto busy = history_pump_at(host(), host(), now_);
      EXPECT_TRUE(busy) << session_text(busy.error());
    }
    return done();
  }
  // Having a session is not enough: the request that is still pending must be answered too, or the
  // test would start with an exchange under way. A failed assertion here leaves only this helper,
  // not the calling test.
  void open_session() {
    ASSERT_TRUE(pump_until([&] { return coordinator().session.has_value(); }))
        << coordinator().status_text;
    ASSERT_TRUE(pump_until([&] { return !coordinator().pending_request.sent_at; }));
  }
  editor::SessionResult<void> act(Action action) {
    return history_import_preview(host(), host(), action);
  }
  void open_import() {
    auto opened = act(Action{Action::Open{}});
    ASSERT_TRUE(opened) << session_text(opened.error());
    ASSERT_TRUE(preview().open);
  }
  // Waits for the worker on its own thread, then collects it with a pass.
  void finish_worker() {
    // A worker must exist on entry. Its shared state is copied first because the pass that
    // collects the worker clears preview().worker. The finished flag is polled in real time, since
    // moving the simulated clock does not speed up the thread.
    ASSERT_TRUE(preview().worker);
    const auto shared = preview().worker->shared;
    test::poll_until([&] { return shared->finished.load(); });
    ASSERT_TRUE(pump_until([&] { return !preview().worker; }));
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a test hands the path to a reader.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // This is the name in the editor's session, which a test can compare with the processor's own
  // state from snapshot().
  std::string session_name() {
    return sound::program_patch(*coordinator().session->sound.current.patch()).name;
  }

  Instant now_ = Instant{} + 100s;
  std::filesystem::path folder_;
};

TEST_F(ImportTest, IdentitiesAndTheirRefusals) {
  auto early = act(Action{Action::Open{}});
  ASSERT_FALSE(early);
  EXPECT_EQ(session_text(early.error()), kWaitForHostSoundText);
  open_session();
  open_import();
  EXPECT_EQ(preview().identity, 1u);
  // A second open while one is open is busy; actions of another identity
  // belong to no open import.
  auto twice = act(Action{Action::Open{}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(session_text(twice.error()), editor::kAdmissionPendingText);
  // The first field is the identity the action is meant for and the second the factory index.
  // Identity 0 does not match the open import, which has 1.
  auto stale = act(Action{Action::ChooseFactory{0, 1}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(session_text(stale.error()), kImportNotOpenText);
  // The identity is right this time, so the refusal comes from having no prepared sound yet.
  auto early_apply = act(Action{Action::Apply{{}, 1, true}});
  ASSERT_FALSE(early_apply);
  EXPECT_EQ(session_text(early_apply.error()), kWaitForSoundText);
  // The tests see three values here: 0 for an open import with no worker running, 1 while a sound
  // is being prepared and 2 once the import is closed.
  EXPECT_EQ(import_preview_view(coordinator()).preparing, 0);

  // Cancel closes; its identity is then no longer open.
  ASSERT_TRUE(act(Action{Action::Cancel{1}}));
  EXPECT_FALSE(preview().open);
  EXPECT_EQ(import_preview_view(coordinator()).preparing, 2);
  auto closed = act(Action{Action::Cancel{1}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(session_text(closed.error()), kImportNotOpenText);
  open_import();
  // The refused second open used up no identity, so the count goes from 1 straight to 2.
  EXPECT_EQ(preview().identity, 2u);
}

TEST_F(ImportTest, AFactorySoundIsPreparedThenAppliedAsOneImport) {
  open_session();
  const std::string before = session_name();
  open_import();
  // Choosing a sound moves the import from identity 1 to 2, so the later actions in this test must
  // carry 2.
  ASSERT_TRUE(act(Action{Action::ChooseFactory{1, 1}}));
  // Preparing: a new identity, the preparing row, Apply refused.
  EXPECT_EQ(preview().identity, 2u);
  EXPECT_EQ(import_preview_view(coordinator()).preparing, 1);
  auto waiting = act(Action{Action::Apply{{}, 2, false}});
  if (preview().worker) {
    ASSERT_FALSE(waiting);
    EXPECT_EQ(session_text(waiting.error()), kWaitForSoundText);
  }
  finish_worker();
  const ImportView view = import_preview_view(coordinator());
  ASSERT_NE(view.candidate, nullptr) << view.notice;
  // Built directly from the same factory index, so the expected name does not depend on the import
  // under test.
  const synth::Patch factory = sound::build_factory_sound_document(1, std::nullopt);
  EXPECT_EQ(view.candidate_name, factory.name);
  EXPECT_EQ(view.preparing, 0);
  EXPECT_LE(view.policy, 1);
  EXPECT_FALSE(view.rows.empty());
  EXPECT_GT(view.available, 0u);
  EXPECT_TRUE(session_name() == before) << "the current sound plays on";

  // Apply queues one import with the dialog's choice.
  std::vector<synth_host::Target> chosen{view.rows.front().target};
  ASSERT_TRUE(act(Action{Action::Apply{chosen, 2, false}}));
  EXPECT_FALSE(preview().open);
  EXPECT_EQ(coordinator().status_text, kImportAppliedText);
  // Apply closes the import and leaves one edit in the queue. The passes below send it, and the
  // wait covers the queue, the edit in flight and the refresh, so the session and the processor
  // can be compared afterwards.
  ASSERT_TRUE(coordinator().queued_edit.has_value());
  ASSERT_TRUE(pump_until([&] {
    return !coordinator().in_flight_edit && !coordinator().queued_edit &&
           !coordinator().refresh_requested;
  })) << coordinator().status_text;
  // This test processes no audio after applying, so the status stays at waiting for a render. The
  // playback test below calls process while it pumps and waits for kRenderingText.
  EXPECT_EQ(coordinator().status_text, kAwaitingRenderText);
  EXPECT_EQ(session_name(), factory.name);
  const editor::HostSnapshot host_now = snapshot();
  EXPECT_EQ(host_now.document.state.patch.name, factory.name);
  EXPECT_EQ(editor::exposed_targets(host_now.document.state), chosen);
}

TEST_F(ImportTest, BadSourcesGiveTheReadersTextAndQueueNothing) {
  open_session();
  // An ordinary blocking open of a FIFO for reading waits for a writer, and none ever comes here,
  // so a reader that opened it that way would hang the worker instead of reporting an error.
  const std::string fifo = (folder_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Unlike the cut-off JSON, this source is complete text with unusable content. Should the
  // encoder refuse the patch, "{}" is written in its place, and the reader is expected to reject
  // that as well.
  synth::Patch broken = sound::build_factory_patch(0);
  broken.output = 9999;
  const std::vector<std::string> paths = {
      (folder_ / "missing.json").string(),
      folder_.string(),
      fifo,
      write_file("malformed.json", "{\"nodes\": [1, 2,"),
      write_file("broken.json", synth::encode_patch_json(broken).value_or("{}")),
  };
  const std::string before = session_name();
  for (const std::string& path : paths) {
    open_import();
    ASSERT_TRUE(act(Action{Action::LoadFile{path, preview().identity}})) << path;
    finish_worker();
    // The same path is read again directly, with the same budget, so the notice is compared with
    // the reader's own error and not with a copy of its wording.
    auto expected = sound::read_preset_file(path, core().budget);
    ASSERT_FALSE(expected) << path;
    EXPECT_EQ(preview().notice, sound::fmt_preset_file_error(expected.error())) << path;
    EXPECT_FALSE(preview().result.has_value()) << path;
    EXPECT_FALSE(coordinator().queued_edit.has_value()) << path;
    // An open import refuses another Open, so each round has to close its own before the next
    // path.
    ASSERT_TRUE(act(Action{Action::Cancel{preview().identity}}));
  }
  EXPECT_EQ(session_name(), before);
}

TEST_F(ImportTest, APreparationOutlivedByTheHostOrEndingEmptyShowsWhy) {
  open_session();
  // The worker waits at its end until the test lets it go.
  std::atomic<bool> release{false};
  std::atomic<bool> answer{true};
  // The hook ignores the cancel flag it is given, so only release lets the worker go, even after a
  // cancel. Its return value decides whether the worker delivers an outcome.
  import_worker_hook_set([&](const std::atomic<bool>&) {
    test::poll_until([&] { return release.load(); });
    return answer.load();
  });

  // A reconnection while preparing: the outcome is stale.
  open_import();
  ASSERT_TRUE(act(Action{Action::ChooseFactory{preview().identity, 2}}));
  // The old connection is dropped before the same two components are joined again. The worker is
  // still held at this point, so its outcome belongs to the earlier connection.
  connection_.reset();
  connection_ =
      std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor_),
                                         static_cast<vst3::IConnectionPoint*>(controller_));
  release = true;
  finish_worker();
  ASSERT_TRUE(pump_until([&] { return !preview().notice.empty(); }));
  EXPECT_EQ(preview().notice, kHostSoundChangedText);
  EXPECT_FALSE(preview().result.has_value());
  ASSERT_TRUE(act(Action{Action::Cancel{preview().identity}}));
  // The reconnection also asks for a refresh, which is waited out so that the next import opens on
  // a settled session.
  ASSERT_TRUE(pump_until([&] { return !coordinator().refresh_requested; }));

  // A worker that ends without an outcome.
  release = true;
  answer = false;
  open_import();
  ASSERT_TRUE(act(Action{Action::ChooseFactory{preview().identity, 2}}));
  finish_worker();
  EXPECT_EQ(preview().notice, kPreparationStoppedText);

  // Cancelled while it reads: closed at once, its outcome ignored later.
  release = false;
  // The last worker is allowed a real outcome, so the empty preview at the end shows that the
  // outcome was ignored and not that it was missing.
  answer = true;
  ASSERT_TRUE(act(Action{Action::Cancel{preview().identity}}));
  open_import();
  ASSERT_TRUE(act(Action{Action::ChooseFactory{preview().identity, 3}}));
  // Kept from before the cancel, so that the flag the worker sees can be checked afterwards.
  const auto shared = preview().worker->shared;
  ASSERT_TRUE(act(Action{Action::Cancel{preview().identity}}));
  EXPECT_FALSE(preview().open);
  EXPECT_TRUE(shared->cancel.load());
  auto reopened = act(Action{Action::Open{}});
  ASSERT_FALSE(reopened) << "a new import waits for the cancelled worker";
  release = true;
  finish_worker();
  EXPECT_TRUE(preview().notice.empty());
  open_import();
  EXPECT_FALSE(preview().result.has_value());
}

TEST_F(ImportTest, TerminatingWithAWorkerRunningWaitsForIt) {
  open_session();
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  // The worker holds on until it is told to stop.
  import_worker_hook_set([&](const std::atomic<bool>& cancel) {
    // Tells the test that the worker is inside the hook, so terminate is called while it is
    // certainly running.
    entered = true;
    test::poll_until([&] { return cancel.load(); });
    left = true;
    return true;
  });
  open_import();
  ASSERT_TRUE(act(Action{Action::ChooseFactory{preview().identity, 1}}));
  test::poll_until([&] { return entered.load(); });
  controller_->terminate();
  // Read straight after terminate with no polling, so it holds only if terminate both asked the
  // worker to stop and waited until it had left the hook.
  EXPECT_TRUE(left.load());
  EXPECT_FALSE(preview().worker);
}

TEST_F(ImportTest, BrowseRunsTheFileDialogOnTheWorker) {
  open_session();
  const synth::Patch patch = sound::build_factory_patch(2);
  const std::string chosen = write_file("chosen.kzpatch", synth::encode_patch_json(patch).value());
  // The dialog's answer has three forms: a path, an empty optional when the user dismisses it, and
  // an error text that becomes the notice unchanged.
  struct Case {
    tl::expected<std::optional<std::filesystem::path>, std::string> answer;
    bool candidate;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {std::optional<std::filesystem::path>(chosen), true, ""},
      // Dismissed: no result and no notice.
      {std::optional<std::filesystem::path>(), false, ""},
      {tl::unexpected(std::string("zenity could not be started")), false,
       "zenity could not be started"},
  };
  for (const Case& c : cases) {
    // Stands in for the real file dialog. It refers to the current case, which is still alive
    // because finish_worker returns before the round ends.
    host().set_import_dialog([&](const std::atomic<bool>&) { return c.answer; });
    open_import();
    ASSERT_TRUE(act(Action{Action::Browse{preview().identity}}));
    finish_worker();
    const ImportView view = import_preview_view(coordinator());
    EXPECT_EQ(view.candidate != nullptr, c.candidate) << view.notice;
    EXPECT_EQ(view.notice, c.notice);
    if (c.candidate) {
      EXPECT_EQ(view.candidate_name, patch.name);
    }
    ASSERT_TRUE(act(Action{Action::Cancel{preview().identity}}));
  }
}

// The digest of `blocks` blocks of a held middle C, from a fresh note on.
std::uint64_t note_digest(AudioProcessor& processor, int blocks) {
  // The block size and rate match those given to start. At 40 blocks the digest covers 10240
  // frames, about 213 ms at 48000 Hz.
  host::ProcessCall call{256, 48000.0};
  vst3::Event on{};
  on.type = vst3::Event::kNoteOnEvent;
  on.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
  call.input_events().addEvent(&on);
  std::uint64_t digest = 14695981039346656037ull;
  bool sounding = false;
  for (int b = 0; b < blocks; ++b) {
    EXPECT_EQ(processor.process(&call.data(256)), vst3::kResultOk);
    // The note on belongs to the first block only. Left in the list, it would start the note again
    // in every block.
    call.input_events().clear();
    for (int channel = 0; channel < 2; ++channel) {
      for (const float sample : call.channel(channel)) {
        sounding = sounding || sample != 0.0f;
        // Works on the bits of each sample and depends on their order, so a difference in the last
        // bit or a shift by one sample is meant to change the digest.
        digest = (digest ^ std::bit_cast<std::uint32_t>(sample)) * 1099511628211ull;
      }
    }
  }
  // Two silent processors would give equal digests, so at least one sample must differ from zero.
  EXPECT_TRUE(sounding);
  return digest;
}

// VST3 expects this order: the setup while inactive, then activation, then processing. The stop
// function undoes the last two in reverse.
void start(AudioProcessor& processor) {
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
  ASSERT_EQ(processor.setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(processor.setActive(1), vst3::kResultOk);
  ASSERT_EQ(processor.setProcessing(1), vst3::kResultOk);
}

void stop(AudioProcessor& processor) {
  processor.setProcessing(0);
  processor.setActive(0);
}

TEST_F(ImportTest, TheImportedFactorySoundPlaysAsOurEngineRendersIt) {
  start(*processor_);
  open_session();
  open_import();
  ASSERT_TRUE(act(Action{Action::ChooseFactory{preview().identity, 1}}));
  finish_worker();
  ASSERT_NE(import_preview_view(coordinator()).candidate, nullptr) << preview().notice;
  ASSERT_TRUE(act(Action{Action::Apply{{}, preview().identity, true}}));
  host::ProcessCall call{256, 48000.0};
  // Each check also processes a block, because the status reaches kRenderingText only when the
  // processor runs with the new sound.
  ASSERT_TRUE(pump_until([&] {
    EXPECT_EQ(processor_->process(&call.data(256)), vst3::kResultOk);
    return coordinator().status_text == kRenderingText;
  })) << coordinator().status_text;

  // The same factory document in a processor of its own.
  const synth::Patch factory = sound::build_factory_sound_document(1, std::nullopt);
  // The reference takes a path without the editor: the factory document becomes a host state, then
  // JSON, then a stream for setState. Equal sound therefore shows that the import changed nothing
  // on its way.
  auto reference_state = synth_host::initial_host_state_automatic(factory);
  ASSERT_TRUE(reference_state);
  auto text = synth_host::host_state_encode_json(reference_state->state);
  ASSERT_TRUE(text);
  AudioProcessor* reference = new_audio_processor();
  ASSERT_NE(reference, nullptr);
  ASSERT_EQ(reference->initialize(context_.get()), vst3::kResultOk);
  host::Ref<host::MemoryStream> written(new host::MemoryStream());
  ASSERT_EQ(state_stream_write(
                written.get(),
                std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())),
            vst3::kResultOk);
  // A second stream over the written bytes lets setState read from the beginning, not from where
  // writing ended.
  host::Ref<host::MemoryStream> stream(new host::MemoryStream(written->bytes()));
  ASSERT_EQ(reference->setState(stream.get()), vst3::kResultOk);
  start(*reference);
  // The imported processor has already run blocks during the wait and the reference none, so
  // equality also needs those earlier blocks to leave no trace in a new note.
  EXPECT_EQ(note_digest(*processor_, 40), note_digest(*reference, 40));
  stop(*reference);
  reference->terminate();
  // The reference is held by a plain pointer, so the test stops it, terminates it and gives up its
  // reference by hand.
  reference->release();
  stop(*processor_);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
