// vt-vst3-play-note BUNDLE: loads a VST3 bundle as a host does, makes its
// instrument, plays key 60 for a quarter of a second at 48 kHz and prints
// the output's peak. Exit status 0 when the note sounded, 1 when it stayed
// silent, 2 when the bundle did not load or refused a step. The package
// check runs it inside a fresh system against the installed bundle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/vst3/iids.hpp"
#include "tests/support/vst3_host/host_objects.hpp"
#include "tests/support/vst3_host/module.hpp"

namespace {

using namespace veltrane;
using namespace veltrane::test::vst3_host;

constexpr vst3::int32 kFrames = 512;
constexpr double kRate = 48000.0;
constexpr int kBlocks = 24;
constexpr float kAudible = 0.01f;

int refused(const char* step) {
  std::fprintf(stderr, "vt-vst3-play-note: %s refused\n", step);
  return 2;
}

int play(const std::string& bundle) {
  auto module = Module::load(bundle);
  if (!module) {
    std::fprintf(stderr, "vt-vst3-play-note: %s\n", module.error().c_str());
    return 2;
  }
  vst3::IPluginFactory* factory = (*module)->factory();
  vst3::PClassInfo info{};
  if (factory->countClasses() < 1 || factory->getClassInfo(0, &info) != vst3::kResultOk) {
    return refused("getClassInfo");
  }
  void* made = nullptr;
  if (factory->createInstance(info.cid, vst3::iid::IComponent.data(), &made) != vst3::kResultOk) {
    return refused("createInstance");
  }
  auto* component = static_cast<vst3::IComponent*>(made);
  void* found = nullptr;
  if (component->queryInterface(vst3::iid::IAudioProcessor.data(), &found) != vst3::kResultOk) {
    component->release();
    return refused("IAudioProcessor");
  }
  auto* audio = static_cast<vst3::IAudioProcessor*>(found);
  Ref<HostApplication> host(new HostApplication());
  float peak = 0.0f;
  int status = 0;
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kFrames, kRate};
  if (component->initialize(host.get()) != vst3::kResultOk) {
    status = refused("initialize");
  } else if (audio->setupProcessing(&setup) != vst3::kResultOk) {
    status = refused("setupProcessing");
  } else if (component->setActive(1) != vst3::kResultOk) {
    status = refused("setActive");
  } else if (audio->setProcessing(1) != vst3::kResultOk) {
    status = refused("setProcessing");
  } else {
    ProcessCall call(kFrames, kRate);
    vst3::Event note{};
    note.type = vst3::Event::kNoteOnEvent;
    note.noteOn = {0, 60, 0.0f, 1.0f, 0, -1};
    call.input_events().addEvent(&note);
    for (int block = 0; block < kBlocks && status == 0; ++block) {
      if (audio->process(&call.data(kFrames)) != vst3::kResultOk) status = refused("process");
      call.input_events().clear();
      for (int channel = 0; channel < 2; ++channel) {
        for (const float sample : call.channel(channel)) peak = std::max(peak, std::fabs(sample));
      }
    }
    audio->setProcessing(0);
    component->setActive(0);
  }
  component->terminate();
  audio->release();
  component->release();
  if (status != 0) return status;
  std::printf("vt-vst3-play-note: %s: peak %.4f\n", bundle.c_str(), static_cast<double>(peak));
  return peak > kAudible ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt-vst3-play-note BUNDLE.vst3\n");
    return 2;
  }
  return play(argv[1]);
}
