// Throughput of the formatted writer and reader: fields per second for the
// element and connection records (E12.6, I5, A5) on one core.
//
//   format_bench [seconds per case, default 1]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.hpp"

namespace {

// Counts the bytes of the records so that the work cannot be optimised away.
class CountingSink : public vk::LineSink {
 public:
  void put(std::string_view record) override { bytes += record.size() + 1; }
  std::uint64_t bytes = 0;
};

// Repeats body until the time is up, then divides by the time measured, not the time asked for, so
// overrunning the limit does not distort the rate. fields_per_call must match what body handles in
// one call.
template <class Body>
void run(const char* name, double seconds, int fields_per_call, Body&& body) {
  using Clock = std::chrono::steady_clock;
  std::uint64_t calls = 0;
  auto t0 = Clock::now();
  double elapsed = 0.0;
  while (elapsed < seconds) {
    // The clock is read once per 1000 calls to keep its cost out of the figures; the running call
    // number lets body vary its data.
    for (int k = 0; k < 1000; ++k) body(calls++);
    elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  // For example, 1,000,000 calls of 10 fields in 0.5 s give 20,000,000 fields/s, or 50 ns per
  // field.
  double fields = static_cast<double>(calls) * fields_per_call;
  std::printf("%-34s %12.0f fields/s  (%.0f ns per field)\n", name, fields / elapsed,
              1e9 * elapsed / fields);
}

}  // namespace

int main(int argc, char** argv) {
  // The time is per case, so the six cases take about six seconds by default.
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::vector<double> vals(1024);
  // Values are negative below index 500, zero there and positive above, with a factor of 1 to 17
  // to vary the digits.
  for (std::size_t i = 0; i < vals.size(); ++i)
    vals[i] = (static_cast<double>(i) - 500.0) * 1.2345678901e-3 * static_cast<double>(i % 17 + 1);
  CountingSink sink;

  static const vk::Format kMixed("(A5,I5,8E12.6)");
  run("(A5,I5,8E12.6) write", seconds, 10, [&](std::uint64_t c) {
    // The window starts at 999 at most, so even the ten-value case below stays within the 1024
    // values.
    const double* v = &vals[c % 1000];
    vk::write(sink, kMixed, "ELE01", static_cast<std::int64_t>(c % 99999), v[0], v[1], v[2], v[3],
              v[4], v[5], v[6], v[7]);
  });
  static const vk::Format kE("(10E12.6)");
  run("(10E12.6) write", seconds, 10, [&](std::uint64_t c) {
    const double* v = &vals[c % 1000];
    vk::write(sink, kE, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
  });
  static const vk::Format kI("(16I5)");
  run("(16I5) write", seconds, 16, [&](std::uint64_t c) {
    // The largest value is 4999 + 15 = 5014, which fits the five columns of I5.
    std::int64_t b = static_cast<std::int64_t>(c % 5000);
    vk::write(sink, kI, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10,
              b + 11, b + 12, b + 13, b + 14, b + 15);
  });
  static const vk::Format kA("(16A5)");
  run("(16A5) write", seconds, 16, [&](std::uint64_t) {
    vk::write(sink, kA, "A11 1", "A11 2", "A11 3", "A11 4", "A11 5", "A11 6", "A11 7", "A11 8",
              "B11 1", "B11 2", "B11 3", "B11 4", "B11 5", "B11 6", "B11 7", "B11 8");
  });
  static const vk::Format kVec("(8E12.6)");
  vk::OutList list;
  // Filled once, outside the timed body, so only vwrite is measured.
  for (int i = 0; i < 64; ++i) list.add(vals[static_cast<std::size_t>(i)]);
  run("(8E12.6) 64 values, 8 records", seconds, 64,
      [&](std::uint64_t) { vk::vwrite(sink, kVec, list.view()); });

  static const vk::Format kRead("(A5,I5,8E10.4)");
  // The number fields differ in form on purpose: E, D and e exponents, one without a letter, and
  // numbers without a point.
  const std::string rec =
      "ELE01   12"
      " 1.2345E+0  -0.5D-03     12345      .001    3.5+02     -1.0      1.0e1         7";
  run("(A5,I5,8E10.4) read", seconds, 10, [&](std::uint64_t) {
    vk::FStr<5> name;
    std::int64_t n = 0;
    double x[8];
    vk::read_record(rec, kRead, name, n, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
    // Using n gives the read a visible effect, as the byte count does for the writes.
    sink.bytes += static_cast<std::uint64_t>(n);
  });
  std::printf("(%llu bytes written)\n", static_cast<unsigned long long>(sink.bytes));
  return 0;
}
