// The description parser: a short English or Chinese text becomes a
// generation intent, strictly (every term understood, no conflicting
// descriptors) and with role-dependent defaults for what it leaves open.
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "core/sound/generation/description.hpp"
#include "core/sound/generation/description_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::sound {
namespace {

using description_text::front_code_point;
using description_text::is_white_space;
using description_text::read_binary32;
using description_text::value_token_length;

// One message covers each refusal in check_description_text, so empty, overlong, malformed and
// control-character input look alike to the user. The limit is spelled out here but tested through
// kDescriptionBytesMax, so the two must agree.
constexpr std::string_view kDescriptionTextMessage =
    "Description must contain 1..2048 UTF-8 bytes without control characters";

// Names the ParseState slot a word writes. Filler writes none, yet a filler word still counts
// towards the term limit.
enum class WordSets : std::uint8_t {
  Filler,
  Role,
  Family,
  Brightness,
  Warmth,
  Motion,
  Metallic,
  Width,
  Attack
};

// One vocabulary row. A single float serves all kinds: for Role and Family it is the enumerator's
// number ("bell" holds 4, SoundRole::Bell), for Attack it is milliseconds, and for the character
// descriptors it is a level from 0 to 1.
struct Word {
  std::string_view text;
  WordSets sets;
  // The role or family number, or the value.
  float value;
};

// Entries must be lower-case ASCII letters only, because they are compared with a whole run of
// letters from lower-cased text; a hyphen or digit in an entry would keep it from matching.
// Synonyms such as "analog" and "subtractive" carry the same value, so using both is no conflict.
constexpr std::array<Word, 38> kEnglishWords{{
    {"bass", WordSets::Role, 0},
    {"lead", WordSets::Role, 1},
    {"pad", WordSets::Role, 2},
    {"pluck", WordSets::Role, 3},
    {"bell", WordSets::Role, 4},
    {"texture", WordSets::Role, 5},
    {"analog", WordSets::Family, 0},
    {"subtractive", WordSets::Family, 0},
    {"fm", WordSets::Family, 1},
    {"additive", WordSets::Family, 2},
    {"spectral", WordSets::Family, 3},
    {"unison", WordSets::Family, 4},
    {"noise", WordSets::Family, 5},
    {"resonant", WordSets::Family, 6},
    {"bright", WordSets::Brightness, 0.85f},
    {"dark", WordSets::Brightness, 0.15f},
    {"warm", WordSets::Warmth, 0.85f},
    {"cold", WordSets::Warmth, 0.15f},
    {"moving", WordSets::Motion, 0.85f},
    {"evolving", WordSets::Motion, 0.85f},
    {"static", WordSets::Motion, 0},
    {"glassy", WordSets::Metallic, 0.85f},
    {"metallic", WordSets::Metallic, 0.85f},
    {"organic", WordSets::Metallic, 0},
    {"wide", WordSets::Width, 0.85f},
    {"narrow", WordSets::Width, 0.15f},
    {"slow", WordSets::Attack, 1500},
    {"fast", WordSets::Attack, 1},
    {"a", WordSets::Filler, 0},
    {"an", WordSets::Filler, 0},
    {"the", WordSets::Filler, 0},
    {"and", WordSets::Filler, 0},
    {"with", WordSets::Filler, 0},
    {"sound", WordSets::Filler, 0},
    {"synth", WordSets::Filler, 0},
    {"please", WordSets::Filler, 0},
    {"create", WordSets::Filler, 0},
    {"generate", WordSets::Filler, 0},
}};

// In the order that breaks ties between equally long matches (the later wins).
constexpr std::array<Word, 37> kChineseTerms{{
    {"低音", WordSets::Role, 0},           {"主音", WordSets::Role, 1},
    {"铺底", WordSets::Role, 2},           {"铺垫", WordSets::Role, 2},
    {"拨弦", WordSets::Role, 3},           {"钟声", WordSets::Role, 4},
    {"纹理", WordSets::Role, 5},           {"模拟", WordSets::Family, 0},
    {"减法", WordSets::Family, 0},         {"调频", WordSets::Family, 1},
    {"加法", WordSets::Family, 2},         {"频谱", WordSets::Family, 3},
    {"齐奏", WordSets::Family, 4},         {"噪声", WordSets::Family, 5},
    {"共鸣", WordSets::Family, 6},         {"明亮", WordSets::Brightness, 0.85f},
    {"暗淡", WordSets::Brightness, 0.15f}, {"温暖", WordSets::Warmth, 0.85f},
    {"冷峻", WordSets::Warmth, 0.15f},     {"渐变", WordSets::Motion, 0.85f},
    {"静态", WordSets::Motion, 0},         {"金属", WordSets::Metallic, 0.85f},
    {"玻璃", WordSets::Metallic, 0.85f},   {"自然", WordSets::Metallic, 0},
    {"宽广", WordSets::Width, 0.85f},      {"窄", WordSets::Width, 0.15f},
    {"缓慢", WordSets::Attack, 1500},      {"快速", WordSets::Attack, 1},
    {"一个", WordSets::Filler, 0},         {"的", WordSets::Filler, 0},
    {"而", WordSets::Filler, 0},           {"且", WordSets::Filler, 0},
    {"和", WordSets::Filler, 0},           {"请", WordSets::Filler, 0},
    {"生成", WordSets::Filler, 0},         {"音色", WordSets::Filler, 0},
    {"合成器", WordSets::Filler, 0},
}};

enum class Assigns : std::uint8_t { Attack, Release, Partials };
struct Assignment {
  std::string_view text;
  Assigns assigns;
};
// The "=" belongs to the matched text, so it must follow the name directly; "attack =" does not
// match here. No entry is a prefix of another, so their order does not matter.
constexpr std::array<Assignment, 6> kAssignments{{
    {"attack=", Assigns::Attack},
    {"release=", Assigns::Release},
    {"partials=", Assigns::Partials},
    {"起音=", Assigns::Attack},
    {"释音=", Assigns::Release},
    {"分音=", Assigns::Partials},
}};

// Needs a non-empty `rest`. `length` is also set when the answer is false, so it means a
// separator's length only when the answer is true.
bool is_separator(std::string_view rest, std::size_t& length) {
  // Here "." and "-" split words, so "slow-pad" reads as "slow" and "pad". Numbers keep theirs
  // because apply_assignment consumes the whole value token, as in "attack=2.5ms", before the main
  // loop looks for separators again.
  for (const std::string_view separator : {",", "，", "。", ".", ";", "；", "-"}) {
    if (rest.starts_with(separator)) {
      length = separator.size();
      return true;
    }
  }
  const auto [c, bytes] = front_code_point(rest);
  length = bytes;
  return is_white_space(c);
}

// Full Unicode lower-casing (root locale), back in UTF-8.
std::string lower_case_utf8(std::string_view text) {
  // UTF-16 never needs more units than UTF-8 needs bytes: a three-byte Chinese character takes one
  // unit and a four-byte sequence takes two. The byte count is therefore a sufficient buffer size,
  // cut down to the real length afterwards.
  std::u16string wide(text.size(), u'\0');
  std::int32_t wide_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_length,
                       text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  wide.resize(static_cast<std::size_t>(wide_length));
  // ICU calls do nothing when the status passed in already holds a failure. The measuring calls
  // below end with a buffer overflow status by design, so it has to be reset before each following
  // call.
  status = U_ZERO_ERROR;
  // Called without a buffer to learn the size, since lower-casing can lengthen text: "İ" becomes
  // "i" plus a combining dot, two units instead of one. The empty locale name selects the root
  // locale, so "I" becomes "i" whatever the system language is.
  const std::int32_t lower_length = u_strToLower(nullptr, 0, wide.data(), wide_length, "", &status);
  std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length, wide.data(), wide_length, "", &status);
  status = U_ZERO_ERROR;
  std::int32_t out_length = 0;
  u_strToUTF8(nullptr, 0, &out_length, lower.data(), lower_length, &status);
  std::string out(static_cast<std::size_t>(out_length), '\0');
  status = U_ZERO_ERROR;
  // The buffer has exactly the measured size, with no room counted for a terminator. ICU reports
  // that as a warning, not a failure, and std::string supplies its own terminator.
  u_strToUTF8(out.data(), out_length, &out_length, lower.data(), lower_length, &status);
  return out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What the text has said so far. An empty slot means "not mentioned", which both the conflict
// checks and the later defaults depend on, so no default may be stored here while terms are still
// being read.
struct ParseState {
  std::optional<SoundRole> role;
  std::optional<SynthesisFamily> family;
  std::optional<float> brightness;
  std::optional<float> warmth;
  std::optional<float> motion;
  std::optional<float> metallic;
  std::optional<float> width;
  std::optional<float> attack_ms;
  std::optional<float> release_ms;
  std::optional<std::uint8_t> partials;
  PhysicalIntent physical;
  std::vector<RawSourceSetting> sources;
};

std::string conflict(std::string_view name) {
  return fmt::format("Conflicting {} descriptors", name);
}

TextResult set_value(std::optional<float>& slot, float value, std::string_view name) {
  if (slot && *slot != value) return tl::unexpected(conflict(name));
  slot = value;
  return {};
}

TextResult set_sound_role(ParseState& state, SoundRole role) {
  if (state.role && *state.role != role) return tl::unexpected(conflict("role"));
  state.role = role;
  return {};
}

TextResult set_synthesis_family(ParseState& state, SynthesisFamily family) {
  if (state.family && *state.family != family) return tl::unexpected(conflict("synthesis family"));
  state.family = family;
  return {};
}

// Role and family numbers are small integers, which a float holds exactly, so the casts land on
// the intended enumerators. Reordering SoundRole or SynthesisFamily therefore means renumbering
// both word tables.
TextResult apply_word(ParseState& state, const Word& word) {
  switch (word.sets) {
    case WordSets::Filler:
      return {};
    case WordSets::Role:
      return set_sound_role(state, static_cast<SoundRole>(word.value));
    case WordSets::Family:
      return set_synthesis_family(state, static_cast<SynthesisFamily>(word.value));
    case WordSets::Brightness:
      return set_value(state.brightness, word.value, "brightness");
    case WordSets::Warmth:
      return set_value(state.warmth, word.value, "warmth");
    case WordSets::Motion:
      return set_value(state.motion, word.value, "motion");
    case WordSets::Metallic:
      return set_value(state.metallic, word.value, "inharmonicity");
    case WordSets::Width:
      return set_value(state.width, word.value, "width");
    case WordSets::Attack:
      return set_value(state.attack_ms, word.value, "attack");
  }
  return {};
}

// The value token of an assignment; returns the text after it.
tl::expected<std::string_view, std::string> apply_assignment(ParseState& state, Assigns assigns,
                                                             std::string_view after) {
  // The token may be empty, as in "partials=" at the end of the text; the checks for each kind of
  // value then refuse it.
  const std::string_view token = after.substr(0, value_token_length(after));
  if (assigns == Assigns::Partials) {
    std::string_view digits = token;
    // std::from_chars accepts no leading plus sign, so one is removed: "+8" gives 8, while "++8"
    // still fails.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint8_t count = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, count);
    // The emptiness test must precede digits[0]. Requiring `stop` to reach `end` refuses "8.5" and
    // "8x". A number too large for eight bits, such as 300, also fails here, whereas 0 and 65 to
    // 255 parse and get the range message below.
    if (digits.empty() || digits[0] == '-' || error != std::errc() || stop != end) {
      return tl::unexpected(std::string("Partials must be an integer within 1..64"));
    }
    if (count == 0 || count > 64) {
      return tl::unexpected(std::string("Partials must be within 1..64"));
    }
    if (state.partials && *state.partials != count) {
      return tl::unexpected(conflict("partial count"));
    }
    state.partials = count;
    return after.substr(token.size());
  }
  // The unit must touch the number: in "attack=10 ms" the token ends at the space, leaving "10",
  // which is refused. Upper-case "MS" works because the text is already lower-cased.
  if (!token.ends_with("ms")) {
    return tl::unexpected(std::string("Attack and release require an explicit ms unit"));
  }
  const auto value = read_binary32(token.substr(0, token.size() - 2));
  if (!value) return tl::unexpected(std::string("Envelope time must be a finite number in ms"));
  const bool attack = assigns == Assigns::Attack;
  const auto id = synth::ParameterId::fixed(attack ? synth::ParameterKind::Attack
                                                   : synth::ParameterKind::Release);
  // The limits come from the envelope's catalogue entry, so the accepted range and the one quoted
  // in the message follow the catalogue.
  const auto* entry = synth::parameter_descriptor_for(synth::NodeKindTag::Envelope, 0, id);
  // read_binary32 also accepts "inf" and "nan". NaN compares false with both limits, so the range
  // test alone would let it through.
  if (!std::isfinite(*value) || *value < entry->minimum || *value > entry->maximum) {
    return tl::unexpected(fmt::format("{} must be within {}..{} ms", synth::parameter_name(id),
                                      message_number(entry->minimum),
                                      message_number(entry->maximum)));
  }
  // "slow" and "fast" write the same attack slot: "slow attack=1500ms" agrees, while "fast
  // attack=20ms" is a conflict between 1 and 20.
  if (auto set = set_value(attack ? state.attack_ms : state.release_ms, *value, "envelope time");
      !set) {
    return tl::unexpected(set.error());
  }
  return after.substr(token.size());
}

// The word at the front of `rest` (ASCII letters, or the longest Chinese
// term), applied; returns the text after it.
tl::expected<std::string_view, std::string> apply_next_word(ParseState& state,
                                                            std::string_view rest) {
  const auto unsupported_near = [&] {
    return tl::unexpected(fmt::format("Unsupported description near {}", rest));
  };
  // The caller's loop guarantees that `rest` is not empty. The cast is needed because char may be
  // signed, which would make bytes of 0x80 and above negative and so less than 0x80.
  if (static_cast<unsigned char>(rest[0]) < 0x80) {
    std::size_t length = 0;
    while (length < rest.size() && is_ascii_letter(rest[length])) ++length;
    if (length == 0) return unsupported_near();
    const std::string_view text = rest.substr(0, length);
    // The whole run of letters must match, so "basses" is refused instead of being read as "bass"
    // with a remainder. A run also ends at a non-ASCII character, so English and Chinese terms can
    // stand side by side without a space.
    const auto* word = std::find_if(kEnglishWords.begin(), kEnglishWords.end(),
                                    [&](const Word& w) { return w.text == text; });
    if (word != kEnglishWords.end()) {
      if (auto applied = apply_word(state, *word); !applied) return tl::unexpected(applied.error());
    } else {
      return tl::unexpected(fmt::format("Unsupported descriptor {}", text));
    }
    return rest.substr(length);
  }
  const Word* longest = nullptr;
  // Chinese is written without spaces, so terms are matched as prefixes: "明亮的铺底" is read as
  // bright, filler and pad, three terms. Two matches of equal length must have identical text. A
  // row with empty text would match everywhere and consume nothing, so the array size must equal
  // the number of rows.
  for (const Word& term : kChineseTerms) {
    if (rest.starts_with(term.text) &&
        (longest == nullptr || term.text.size() >= longest->text.size())) {
      longest = &term;
    }
  }
  if (longest == nullptr) return unsupported_near();
  if (auto applied = apply_word(state, *longest); !applied) {
    return tl::unexpected(applied.error());
  }
  return rest.substr(longest->text.size());
}

// Used when no family is named. A metallic or organic word decides first, even at value 0, because
// the parser refuses such words for subtractive, unison and noise: "organic lead" gets Fm, where a
// plain lead gets Unison.
SynthesisFamily default_family(const ParseState& state, SoundRole role) {
  if (state.metallic) {
    return role == SoundRole::Pad || role == SoundRole::Texture ? SynthesisFamily::Spectral
                                                                : SynthesisFamily::Fm;
  }
  switch (role) {
    case SoundRole::Bass:
    case SoundRole::Pluck:
      return SynthesisFamily::Subtractive;
    case SoundRole::Lead:
      return SynthesisFamily::Unison;
    case SoundRole::Pad:
      // "moving" and "evolving" store 0.85 and select Spectral; "static" stores 0, and it or no
      // motion word selects Unison.
      return state.motion && *state.motion > 0.5f ? SynthesisFamily::Spectral
                                                  : SynthesisFamily::Unison;
    case SoundRole::Bell:
      return SynthesisFamily::Fm;
    case SoundRole::Texture:
      return SynthesisFamily::Spectral;
  }
  return SynthesisFamily::Subtractive;
}

}  // namespace

TextResult check_description_text(std::string_view text) {
  const auto refuse = [] { return tl::unexpected(std::string(kDescriptionTextMessage)); };
  if (text.empty() || text.size() > kDescriptionBytesMax) return refuse();
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto [c, length] = front_code_point(rest);
    if (c < 0) return refuse();
    // Tab, line feed and carriage return are let through because the parser treats them as white
    // space. DEL and the C1 range up to 0x9F are refused along with the other C0 controls.
    if ((c <= 0x1F && c != 0x09 && c != 0x0A && c != 0x0D) || (c >= 0x7F && c <= 0x9F)) {
      return refuse();
    }
    rest.remove_prefix(length);
  }
  return {};
}

// After the check and lower-casing, each pass of the loop skips one separator or reads one term
// into `state`. Only when the whole text is read are defaults chosen and combinations checked, so
// the order of words does not affect those rules. The first error ends the parse.
tl::expected<GenerationIntent, std::string> parse_sound_description(std::string_view text) {
  if (auto checked = check_description_text(text); !checked) {
    return tl::unexpected(checked.error());
  }
  // `rest` and the views cut from it point into this string, so it must stay alive and unchanged
  // throughout the loop.
  const std::string lowered = lower_case_utf8(text);
  ParseState state;
  std::size_t terms = 0;
  std::string_view rest = lowered;
  while (!rest.empty()) {
    std::size_t separator_length = 0;
    if (is_separator(rest, separator_length)) {
      rest.remove_prefix(separator_length);
      continue;
    }
    if (++terms > kDescriptionTermsMax) {
      return tl::unexpected(std::string("Description exceeds 128 terms"));
    }
    // A reader returns an error, the text after the term it took, or another alternative that
    // passes the same text on to the next reader. Physical and source settings come first;
    // otherwise apply_next_word would judge their leading letters as a descriptor.
    auto physical = parse_physical_term(state.physical, rest);
    if (!physical) return tl::unexpected(physical.error());
    if (const auto* after = std::get_if<std::string_view>(&*physical)) {
      rest = *after;
      continue;
    }
    auto source = parse_source_setting(state.sources, rest);
    if (!source) return tl::unexpected(source.error());
    if (const auto* after = std::get_if<std::string_view>(&*source)) {
      rest = *after;
      continue;
    }
    const auto* assignment =
        std::find_if(kAssignments.begin(), kAssignments.end(),
                     [&](const Assignment& a) { return rest.starts_with(a.text); });
    // For "attack=20ms pad" the assignment receives "20ms pad" and returns " pad", whose space the
    // next pass skips as a separator.
    auto after =
        assignment != kAssignments.end()
            ? apply_assignment(state, assignment->assigns, rest.substr(assignment->text.size()))
            : apply_next_word(state, rest);
    if (!after) return tl::unexpected(after.error());
    rest = *after;
  }
  if (!state.role) {
    return tl::unexpected(std::string("Choose one role: bass, lead, pad, pluck, bell or texture"));
  }
  const SoundRole role = *state.role;
  const float metallic = state.metallic.value_or(role == SoundRole::Bell ? 0.75f : 0.1f);
  // A named family wins over the default. The default depends on the role, so this must follow the
  // check that a role was given.
  const SynthesisFamily family = state.family.value_or(default_family(state, role));
  const bool partial_family =
      family == SynthesisFamily::Additive || family == SynthesisFamily::Spectral;
  // The family may be a default: "pad partials=8" falls to Unison and is refused, while "moving
  // pad partials=8" falls to Spectral and passes.
  if (state.partials && !partial_family) {
    return tl::unexpected(std::string("Partial count requires additive or spectral synthesis"));
  }
  // This tests the descriptor in `state`, not the local `metallic`, which always has a value.
  // "unison bell" therefore passes with the default 0.75, while "unison metallic bell" is refused.
  if (state.metallic && family != SynthesisFamily::Fm && !partial_family &&
      family != SynthesisFamily::Resonant) {
    return tl::unexpected(std::string(
        "Metallic/organic descriptors require FM, additive, spectral or resonant synthesis"));
  }
  // "organic" stores 0 and may go with a single partial. An unmentioned count passes too, since it
  // becomes 64 below.
  if (state.metallic && *state.metallic > 0.0f && partial_family && state.partials &&
      *state.partials == 1) {
    return tl::unexpected(
        std::string("Metallic additive/spectral sounds require at least two partials"));
  }
  if (auto valid = validate_physical_intent(state.physical, false, 0); !valid) {
    return tl::unexpected(valid.error());
  }
  const bool spacious = role == SoundRole::Pad || role == SoundRole::Texture;
  GenerationIntent intent;
  intent.role = role;
  intent.family = family;
  intent.metallic = metallic;
  intent.brightness = state.brightness.value_or(0.5f);
  intent.warmth = state.warmth.value_or(0.5f);
  intent.motion = state.motion.value_or(spacious ? 0.5f : 0.1f);
  intent.width = state.width.value_or(role == SoundRole::Bass ? 0.1f : 0.5f);
  // Times that were not mentioned stay unset instead of receiving a default here, so later users
  // can tell them from requested ones.
  intent.attack_ms = state.attack_ms;
  intent.release_ms = state.release_ms;
  intent.partials = state.partials.value_or(64);
  // `physical` is left unset when nothing was requested, because an engaged but empty record would
  // compare unequal to an absent one.
  if (!physical_intent_is_empty(state.physical)) intent.physical = state.physical;
  // Runs last, on an intent whose other fields are filled in: what stands in a source slot depends
  // on family, partial count and metallic value, as source_slot_kind shows.
  if (auto built = build_source_intents(intent, state.sources); !built) {
    return tl::unexpected(built.error());
  }
  return intent;
}

}  // namespace veltrane::sound
