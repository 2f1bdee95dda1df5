extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <initializer_list>

#include "check.hpp"

// Every container and codec the import reads is there.
int main() {
  // A demuxer's name can be a list of aliases separated by commas, and the lookup accepts a single
  // one of them.
  for (const char* name : {"wav", "aiff", "flac", "mp3", "mov", "matroska", "ogg", "caf", "aac"})
    CHECK(av_find_input_format(name) != nullptr);
  for (const char* name : {"pcm_s16le", "pcm_f32le", "pcm_s24be", "flac", "mp3", "mp3float", "aac",
                           "alac", "vorbis", "adpcm_ima_wav", "adpcm_ima_qt", "adpcm_ms"})
    CHECK(avcodec_find_decoder_by_name(name) != nullptr);
  SwrContext* resampler = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The output side comes first: packed float at 48000 Hz, made from packed 16-bit samples at
  // 44100 Hz. The null pointer passed in makes the call allocate the context.
  CHECK(swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, 48000, &stereo,
                            AV_SAMPLE_FMT_S16, 44100, 0, nullptr) == 0);
  // The options are only stored until here; a conversion that can't be set up fails at this call.
  CHECK(swr_init(resampler) == 0);
  swr_free(&resampler);
  std::printf("FFmpeg %s\n", av_version_info());
}
