// Micro-benchmarks of the translator through the library's own entry
// (src/run/translator.h, below the public API: the reader and writers are timed
// alone, without a sink's values): the line reader alone, then translateReader() on in-memory inputs of
// different shapes, each weighing another part of the inner loop: lines split and
// looked up with next to nothing gathered or written, two references translated
// whole, one reference per call (one output line), and a download of 2,000
// references. Each reports lines (or references) per second as items_per_second.
// Built only with -DKIROLANE_BENCH=ON when Google Benchmark is installed; see
// bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "run/translator.h"

namespace {

using namespace kirolane;

// Two references in the form bench/gen_medline.py writes, line feeds only.
constexpr std::string_view kSample = R"(UI  - 87189128
AU  - Petersen NL
AU  - Schwartz CN
AU  - Delacroix MP
AU  - Brandt L
AU  - Nilsson LC
AU  - Olsen P
AU  - Bennish F
TI  - Effect of enalapril on alkaline phosphatase in elderly patients with
      alcoholic cirrhosis and Cushing's syndrome with Kaposi's sarcoma in
      sheep after treatment with propranolol.
LA  - Eng
MH  - Cataract Extraction
MH  - Child
MH  - Diabetes Mellitus, Insulin-Dependent/*THERAPY
MH  - Pancreatitis/ULTRASTRUCTURE
PT  - JOURNAL ARTICLE
PT  - CLINICAL TRIAL
PT  - MULTICENTER STUDY
DA  - 870716
IS  - 5288-1083
TA  - Cancer Res
AD  - Department of Biochemistry, Helsinki General Hospital, Finland.
AB  - The frequency of adverse effects at one year was 88% in the treated
      group and 42% in the control group. Plasma concentrations of
      hydrochlorothiazide were determined by phlebography at intervals of 8
      hours. Sucralfate, haloperidol and clozapine were compared in 471
      schoolchildren with septic shock. The rate of hospital readmission at
      one year was 65% in the treated group and 97% in the control group. The
      patients' birth weight was unrelated to the duration of Graves' disease.
      In a pilot study of 361 pregnant women, birth weight correlated with
      serum cholesterol (r = 0.52). Biopsy specimens of the gastric antrum
      were examined by dual-photon absorptiometry and computed tomography.
      Whether atenolol alters the natural history of chronic obstructive
      pulmonary disease is still uncertain. The so-called "white coat"
      phenomenon was observed in 220 of the children. A total of 461
      postmenopausal women with endometriosis and 358 age-matched controls
      were enrolled in a case-control study. The elimination half-life was
      122.5 +/- 131.7 h in schoolchildren and 3.7 +/- 143.6 h in infants.
      Biopsy specimens of the adrenal gland were examined by a standardized
      questionnaire and electron microscopy. Mean arterial oxygen tension rose
      from 8.0 to 7.8 (p < 0.05), whereas plasma endothelin did not change.
      The elimination half-life was 170.2 +/- 97.7 h in adults and 57.1 +/-
      56.6 h in elderly patients. Multivariate analysis identified
      interleukin-6 as the only independent predictor of the frequency of
      adverse effects (relative risk 107.2). The patients' cardiac output was
      unrelated to the duration of epilepsy. The patients' quality of life
      score was unrelated to the duration of asthma. Follow-up for a median of
      21 months showed a consistent improvement in the need for transfusion. A
      total of 254 renal transplant recipients with benign prostatic
      hyperplasia and 58 age-matched controls were enrolled in a multicenter
      trial. The rate of complications at one year was 46% in the treated
      group and 42% in the control group. No significant difference in the
      time to recurrence was found between the valproate and digoxin groups.
      Ciprofloxacin, streptokinase and bupivacaine were compared in 294
      nursing home residents with pulmonary embolism. Controlled studies of
      aspirin in adolescents with osteoporosis are needed. Whether insulin
      alters the natural history of burn injury is still uncertain. Controlled
      studies of midazolam in postmenopausal women with gestational diabetes
      are needed. No significant difference in the incidence of infection was
      found between the cisplatin and desferrioxamine groups. Plasma
      concentrations of calcitriol were determined by flow cytometry at
      intervals of 10 hours. In a randomized controlled trial of 449 health
      care workers, intraocular pressure correlated with body mass index (r =
      0.57).
CM  - Comment on: Am J Epidemiol 1986 Jan;85(8):1561-4
SO  - Cancer Res 1986 Jul;317(6):742-56

UI  - 87189174
AU  - Silva HA
AU  - Dimitriou JH
AU  - Stein DS
AU  - Richter KT
AU  - Bennish TB
TI  - [Comparison of fluoxetine and gentamicin for chronic hepatitis B:
      results of a pilot study after treatment with sucralfate with
      Alzheimer's disease]
LA  - Jpn
MH  - Acute Disease
MH  - Cohort Studies/EPIDEMIOLOGY
MH  - Cystic Fibrosis/ANALYSIS/DRUG EFFECTS
MH  - Enzyme-Linked Immunosorbent Assay/*BLOOD
MH  - Follow-Up Studies/RADIOGRAPHY
MH  - HIV Infections/ETIOLOGY
MH  - Human
MH  - Magnetic Resonance Imaging/PATHOLOGY
MH  - Pancreatitis/*ETIOLOGY
MH  - Radioimmunoassay
PT  - JOURNAL ARTICLE
DA  - 870720
IS  - 5474-8550
TA  - Lancet
AD  - Department of Community Health, Institute of Clinical Research,
      Portland, Oregon 97201.
AB  - We conclude that metformin should be considered in the treatment of
      adolescents with subarachnoid hemorrhage. Body mass index was
      measured by quantitative phlebotomy before and after 3 weeks of
      treatment. No significant difference in mortality was found between
      the glibenclamide and ceftriaxone groups. Follow-up for a median of
      21 months showed a moderate improvement in the duration of symptoms.
      Neither age nor sex influenced mortality, and the nursing home
      residents' urinary albumin excretion remained stable. Neither age
      nor sex influenced the relapse rate, and the homosexual men'
      platelet count remained stable. The sensitivity of ambulatory
      monitoring was 65% and its specificity 88%, with a positive
      predictive value of 0.39. The patients' birth weight was unrelated
      to the duration of bacterial meningitis. The sensitivity of
      spirometry was 20% and its specificity 34%, with a positive
      predictive value of 0.76. Mean birth weight fell from 83.6 to 35.2
      after treatment (p < 0.02). The ovary of rhesus monkeys given
      octreotide showed a reversible change in mean arterial pressure. We
      conclude that glibenclamide is a safe and effective treatment for
      men with Parkinson's disease.
SO  - Lancet 1986 Jul;91(9):1047-52
)";

// The sample repeated `copies` times, with CR LF line ends: a download.
std::string download(int copies, bool crlf) {
  std::string one;
  for (char c : kSample) {
    if (c == '\n' && crlf) one += '\r';
    one += c;
  }
  std::string all;
  for (int i = 0; i < copies; ++i) {
    if (i > 0) all += crlf ? "\r\n" : "\n";
    all += one;
  }
  return all;
}

// The number of lines of `text`.
std::int64_t linesOf(std::string_view text) {
  std::int64_t lines = 0;
  for (const char c : text) lines += (c == '\n');
  return lines;
}

// The output: /dev/null through a buffer of the output file's size, 64 KB.
DosWriter devNull() {
  return DosWriter(::open("/dev/null", O_WRONLY | O_CLOEXEC), 64 * 1024, false, true);
}

// translateReader() of `input` with `table` into devNull() until the benchmark is done,
// after a first translation (into memory) that must start `refs` references and
// end with status 0. Returns the bytes one translation writes.
std::int64_t translateEach(benchmark::State& state, const IdTable& table, std::string_view input,
                           int refs) {
  std::string first;
  {
    DosReader in(input);
    DosWriter sink(&first);
    const Translated r = translateReader(table, in, sink, TranslateOptions{});
    if (r.status != 0 || r.count != refs) {
      state.SkipWithError("the input does not translate as it should");
      return 0;
    }
  }
  DosWriter out = devNull();
  for (auto _ : state) {
    DosReader in(input);
    benchmark::DoNotOptimize(translateReader(table, in, out, TranslateOptions{}).count);
  }
  out.close();
  return static_cast<std::int64_t>(first.size());
}

// DosReader::readLine over an in-memory CR LF download of 200 references.
void BM_readLine(benchmark::State& state) {
  const std::string data = download(100, true);
  std::int64_t lines = 0;
  for (auto _ : state) {
    DosReader in{std::string_view(data)};
    std::string_view raw;
    while (in.readLine(255, &raw)) {
      benchmark::DoNotOptimize(raw.data());
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_readLine);

// translateReader() of the sample's two references (line feeds) with a table that takes
// only the record-start ID UI: every line is read, classified, split and its ID
// looked up, and next to nothing is gathered or written (one short value per
// reference). One item is one input line.
void BM_translateSplitAndLookUp(benchmark::State& state) {
  const IdTable table = tableFromConfig("UI\nUI\n");
  translateEach(state, table, kSample, 2);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * linesOf(kSample));
}
BENCHMARK(BM_translateSplitAndLookUp);

// translateReader() of the sample's two references (line feeds) with the built-in
// eleven-field table: the lines split and looked up, the references gathered and
// written. One item is one input line.
void BM_translateTwoReferences(benchmark::State& state) {
  const IdTable table = *builtinTable("medline");
  const std::int64_t bytes = translateEach(state, table, kSample, 2);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * linesOf(kSample));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_translateTwoReferences);

// translateReader() of the sample's second reference alone with the built-in table, one
// call per reference: what one input costs beyond its lines (the translation's
// set-up), and the writing of its output line. One item is one output line (one
// reference); the bytes are those written.
void BM_translateOneReference(benchmark::State& state) {
  const IdTable table = *builtinTable("medline");
  const std::string_view second = kSample.substr(kSample.find("\n\nUI  - ") + 2);
  const std::int64_t bytes = translateEach(state, table, second, 1);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_translateOneReference);

// translateReader() of an in-memory CR LF download of 2,000 references with the built-in
// table, written to /dev/null: the main loop at length. One item is one input line.
void BM_translateDownload(benchmark::State& state) {
  const IdTable table = *builtinTable("medline");
  const std::string data = download(1000, true);
  translateEach(state, table, data, 2000);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * linesOf(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_translateDownload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
