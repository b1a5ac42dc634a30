// Micro-benchmarks of the translator's inner loop: the line reader, the line
// classifier and splitter (procsLine), record assembly (AppdLnToRef) and the
// record writer (WriteRecToFile). Each reports lines per second as
// items_per_second. Built only with -DKIROLANE_BENCH=ON when Google Benchmark is
// installed; see bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/test_reset.h"
#include "run/translate.h"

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

// The sample's lines, each with its line feed.
std::vector<std::string_view> sampleLines() {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < kSample.size()) {
    const std::size_t lf = kSample.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? kSample.size() : lf + 1;
    lines.push_back(kSample.substr(start, end - start));
    start = end;
  }
  return lines;
}

void freshState() {
  resetRunState();
  useBuiltinIds();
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

// procsLine on the sample's lines: classification, splitting and ID lookup.
void BM_procsLine(benchmark::State& state) {
  freshState();
  const std::vector<std::string_view> lines = sampleLines();
  for (auto _ : state) {
    for (std::string_view line : lines) benchmark::DoNotOptimize(procsLine(line, splitLine));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_procsLine);

// procsLine followed by AppdLnToRef for every recognised line, with InitRef at
// every record start: the assembly of the sample's references.
void BM_AppdLnToRef(benchmark::State& state) {
  freshState();
  const std::vector<std::string_view> lines = sampleLines();
  for (auto _ : state) {
    for (std::string_view line : lines) {
      const int rc = procsLine(line, splitLine);
      if (rc == 1 && splitLine.idIndex == 1) InitRef(ref);
      if (rc == 1) AppdLnToRef(ref, splitLine);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_AppdLnToRef);

// WriteRecToFile of the sample's second reference to /dev/null through the output
// file's 64 KB buffer. One item is one output line (one reference).
void BM_WriteRecToFile(benchmark::State& state) {
  freshState();
  InitRef(ref);
  for (std::string_view line : sampleLines()) {
    if (procsLine(line, splitLine) != 1) continue;
    if (splitLine.idIndex == 1) InitRef(ref);
    AppdLnToRef(ref, splitLine);
  }
  std::size_t bytes = 1;  // the line end
  for (int i = 1; i <= idTable.idCount; ++i) bytes += ref[static_cast<std::size_t>(i)].size() + 3;
  DosWriter out(::open("/dev/null", O_WRONLY | O_CLOEXEC), 64 * 1024, false, true);
  for (auto _ : state) WriteRecToFile(ref, out);
  out.close();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecToFile);

// The whole main loop (translateStream) on an in-memory CR LF download of 2,000
// references, written to /dev/null. One item is one input line.
void BM_translateStream(benchmark::State& state) {
  const std::string data = download(1000, true);
  std::int64_t lines = 0;
  for (char c : data) lines += (c == '\n');
  std::string console;
  DosWriter con(&console);
  redirectConsole(nullptr, &con, &con);
  for (auto _ : state) {
    freshState();
    console.clear();
    DosReader in{std::string_view(data)};
    DosWriter out(::open("/dev/null", O_WRONLY | O_CLOEXEC), 64 * 1024, false, true);
    translateStream(in, out);
  }
  redirectConsole(nullptr, nullptr, nullptr);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_translateStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
