// Writes core/fft/recorded_twiddles.cpp: the twiddles of the recorded sizes
// where the C library's cosine and sine differ from the correctly rounded
// ones, with the C library's values. Only the Linux build's C library gives
// the recorded values.
//   vt_fft_twiddle_record <file>          write the file
//   vt_fft_twiddle_record --check <file>  change nothing; fail when the file
//                                         is not what would be written
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "core/math/exact_math.hpp"

namespace {

constexpr int kLog2SizeF64 = 16;
constexpr int kLog2SizeF32 = 14;

// The angles exactly as the plans form them.
template <class T>
T angle(std::uint64_t i, std::uint64_t n) {
  return (static_cast<T>(i) * T(6.283185307179586)) / static_cast<T>(n);
}

template <class T>
void write_table(std::ostringstream& out, const char* name, bool cosine, int log2_size) {
  const std::uint64_t n = std::uint64_t{1} << log2_size;
  out << "constexpr RecordedTwiddle<" << (sizeof(T) == 8 ? "double" : "float") << "> " << name
      << "[] = {\n";
  for (std::uint64_t i = 0; i < n / 2; ++i) {
    const T a = angle<T>(i, n);
    const T library = cosine ? std::cos(a) : std::sin(a);
    const T exact = cosine ? veltrane::math::exact::cos(a) : veltrane::math::exact::sin(a);
    if (library == exact) continue;
    char text[96];
    std::snprintf(text, sizeof text, "    {%llu, %a%s},\n", static_cast<unsigned long long>(i),
                  static_cast<double>(library), sizeof(T) == 8 ? "" : "f");
    out << text;
  }
  out << "};\n";
}

std::string contents() {
  std::ostringstream out;
  out << "// Written by tests/fft/twiddle_record.cpp (vt_fft_twiddle_record); see\n"
         "// recorded_twiddles.hpp.\n"
         "#include \"core/fft/recorded_twiddles.hpp\"\n\n"
         "namespace veltrane::fft {\n"
         "namespace {\n\n"
         "// clang-format off\n";
  write_table<double>(out, "kCosinesF64", true, kLog2SizeF64);
  write_table<double>(out, "kSinesF64", false, kLog2SizeF64);
  write_table<float>(out, "kCosinesF32", true, kLog2SizeF32);
  write_table<float>(out, "kSinesF32", false, kLog2SizeF32);
  out << "// clang-format on\n\n"
         "}  // namespace\n\n"
         "RecordedTwiddles<double> recorded_twiddles_f64() noexcept {\n"
         "  return {std::uint64_t{1} << "
      << kLog2SizeF64
      << ", kCosinesF64, kSinesF64};\n"
         "}\n\n"
         "RecordedTwiddles<float> recorded_twiddles_f32() noexcept {\n"
         "  return {std::uint64_t{1} << "
      << kLog2SizeF32
      << ", kCosinesF32, kSinesF32};\n"
         "}\n\n"
         "}  // namespace veltrane::fft\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: vt_fft_twiddle_record [--check] <recorded_twiddles.cpp>\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const std::string wanted = contents();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string present{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (present == wanted) return 0;
    std::fprintf(stderr,
                 "%s is not the C library's recorded twiddles; vt_fft_twiddle_record %s "
                 "writes them\n",
                 path, path);
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << wanted;
  return out ? 0 : 1;
}
