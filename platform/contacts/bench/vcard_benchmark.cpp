// What reading a vCard file costs, for an ordinary address book and for megabyte runs of the shapes that
// once took the reader quadratic time (blanks before a value, ';' after a property name, quoted-printable
// soft line breaks, folded lines).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/contacts/vcard.h"

namespace {

constexpr std::size_t kRun = 1 << 20;

std::string Repeat(const std::string& piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

std::string Card(const std::string& body) {
    return "BEGIN:VCARD\n" + body + "END:VCARD\n";
}

void Read(benchmark::State& state, const std::string& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(vsd::ParseVCards(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void AddressBookOf1000Cards(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += Card("VERSION:3.0\nN:Card;Number " + std::to_string(i) + "\nTEL;TYPE=CELL:+49 " +
                     std::to_string(i) + "\nTEL;TYPE=WORK:+49 30 " + std::to_string(i) + "\n");
    Read(state, text);
}
void BlanksBeforeAValue(benchmark::State& state) {
    Read(state, Card("N:" + std::string(kRun, ' ') + "Doe;Jane\n"));
}
void SemicolonsAfterAName(benchmark::State& state) {
    Read(state, Card("TEL" + std::string(kRun, ';') + ":123\n"));
}
void SoftLineBreaks(benchmark::State& state) {
    Read(state, Card("N;ENCODING=QUOTED-PRINTABLE:" + Repeat("A=\r\n", kRun / 4) + "B\n"));
}
void FoldedLines(benchmark::State& state) {
    Read(state, Card("FN:" + Repeat("x\r\n ", kRun / 4) + "y\n"));
}

BENCHMARK(AddressBookOf1000Cards)->Unit(benchmark::kMillisecond);
BENCHMARK(BlanksBeforeAValue)->Unit(benchmark::kMillisecond);
BENCHMARK(SemicolonsAfterAName)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftLineBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(FoldedLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
