/*
 * Counts the open scopes per thread, so closing an inner scope leaves the thread marked until the
 * outermost ends.
 */
#include "core/storage/audio_thread.hpp"

namespace veltrane::storage {
namespace {

thread_local int t_audio_scope_depth = 0;

}  // namespace

AudioThreadScope::AudioThreadScope() noexcept { ++t_audio_scope_depth; }
AudioThreadScope::~AudioThreadScope() { --t_audio_scope_depth; }

bool on_audio_thread() noexcept { return t_audio_scope_depth > 0; }

}  // namespace veltrane::storage
