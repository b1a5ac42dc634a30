#!/usr/bin/env python3
"""Generate a synthetic MEDLINE tagged text download for benchmarks.

Two styles.  The default, --style medline, is an old-style download; every
reference is invented from word lists in this script:

    UI  - 90317642            unique 8-digit number, ascending
    AU  - Halvorsen KM        2 to 8 lines
    TI  - ...                 2 or 3 lines, continuation lines start with
          ...                 six blanks
    LA  - Eng
    MH  - ...                 4 to 12 lines
    PT  - ...                 1 to 3 lines
    DA, IS, TA (and now and then PG, VI, IP, CY, SB): tags kirolane's
                              built-in table does not select
    AD  - ...                 author address, wrapped
    AB  - ...                 1 to 3 KB of text wrapped at 72 to 78 columns
    RF or CM                  in about one reference in five
    SO  - ...

References are separated by a blank line and every line ends with CR LF,
as in a download saved on a DOS machine.  No line is longer than 91
characters without its line end, so each one is a valid tag line for
kirolane.

--style pubmed is today's PubMed "MEDLINE" export, about 3.6 KB a
reference: PMID, OWN, STAT, DCOM, LR, IS (Print)/(Electronic)/(Linking), VI,
IP, DP, TI, PG, LID [pii]/[doi], AB (1 to 3 KB, in nine references of ten),
CI, then FAU, AU, AUID and 0 to 2 AD per author, LA, PT, DEP, PL, TA, JT,
JID, SB, MH with subheadings (Neoplasms/*drug therapy/genetics), OTO/OT,
COIS, EDAT, MHDA, CRDT, PHST, AID [doi]/[pii], PST, SO.  Tags have up to
four letters (PMID- , FAU - , AU  - ).  Fields wrap as PubMed wraps them:
at most 79 characters a line, at a blank or after a hyphen inside a word.
Names, places and some sentences hold UTF-8 (accents, Greek letters, en
dashes, >=), so some lines of 80 characters or less are more than 80 bytes;
no line has more than 96 bytes, so that each is still a tag line for an
old-style reading.  Every reference is followed by a blank line.

The line end is CR LF in both styles (--eol lf for LF): the current PubMed
export in the corpus of sample files has CR LF.  The same style, seed and
size always give the same bytes.

Usage: gen_medline.py [--style medline|pubmed] (--refs N | --size-mb MB)
                      --seed S [--eol crlf|lf] --out FILE

Only the Python 3 standard library is used.
"""

import argparse
import random
import sys
import unicodedata

MAX_REFS = 32765          # largest download kirolane translates whole
MAX_LINE = 91             # longest line this script writes, CR LF not counted
ABSTRACT_MIN = 1000       # abstract length range, in characters of text
ABSTRACT_MAX = 3000
CHUNK_REFS = 2000         # references gathered before one write

# --------------------------------------------------------------------------
# Word lists
# --------------------------------------------------------------------------

SURNAMES = """
Abernathy Adeyemi Ahlberg Albrecht Alvarez Amato Andersson Arakawa Arnaud
Baptiste Barrett Bauer Becker Belanger Bennish Bergstrom Bianchi Blanchard
Bosch Brandt Brennan Brooks Caldwell Carvalho Castellano Chakraborty Chen
Chowdhury Ciccone Coleman Costa Dahl Dasgupta Delacroix Dietrich Dimitriou
Dubois Eckhardt Engel Esposito Falk Ferreira Fischer Fitzgerald Fontaine
Friedman Fujita Gallagher Garcia Goldfarb Gonzalez Gustafsson Haddad Halvorsen
Hansen Harcourt Hartmann Hayashi Herrera Hoffmann Holmberg Horvath Hughes
Ibrahim Ishikawa Islam Jansen Jensen Johansson Kabir Kaplan Kawamoto Keller
Kessler Kim Klein Kowalski Kruger Lambert Larsen Laurent Lefebvre Levesque
Lindgren Lombardi Lopez Lund MacKenzie Marchetti Martinez Matsumoto Meyer
Moen Molina Moreau Morgan Mueller Nakamura Nielsen Nilsson Novak Nowak Okada
Okafor Olsen Ortiz Patel Pemberton Perez Petersen Powell Quayle Rahman Reyes
Richter Rossi Ruggiero Saito Sanchez Santos Schmidt Schneider Schwartz
Shapiro Silva Sjoberg Sorensen Stein Streicher Suzuki Svensson Tanaka Thomsen
Torres Tsai Vargas Virtanen Wagner Wang Weber Weintraub Whelan Whitcombe
Wong Yamamoto Yoshida Zimmermann
""".split()

SURNAMES_COMPOUND = [
    "O'Brien", "O'Donoghue", "O'Connor", "D'Amico", "D'Souza", "McCarthy",
    "van der Berg", "de la Cruz", "von Arnim", "Brandt-Lindqvist",
    "Ferreira-Lopes", "Castellano-Ruiz", "Harcourt-Smith", "Nilsson-Ek",
    "Kessler-Morgan", "Moreau-Dufresne", "Bauer-Keller", "Soderberg-Lund",
]

INITIALS = "ABCDEFGHJKLMNPRSTW"

DISEASES = [
    "hypertension", "chronic renal failure", "asthma", "diabetes mellitus",
    "non-insulin-dependent diabetes", "myocardial infarction",
    "congestive heart failure", "atrial fibrillation", "unstable angina",
    "rheumatoid arthritis", "systemic lupus erythematosus", "osteoporosis",
    "osteoarthritis", "multiple sclerosis", "Parkinson's disease",
    "Alzheimer's disease", "Hodgkin's disease", "Crohn's disease",
    "ulcerative colitis", "peptic ulcer", "chronic hepatitis B",
    "alcoholic cirrhosis", "acute pancreatitis", "cystic fibrosis",
    "chronic obstructive pulmonary disease", "tuberculosis",
    "Pneumocystis carinii pneumonia", "Kaposi's sarcoma",
    "human immunodeficiency virus infection", "bacterial meningitis",
    "acute lymphoblastic leukemia", "chronic myelogenous leukemia",
    "non-Hodgkin's lymphoma", "breast cancer", "small cell lung cancer",
    "colorectal carcinoma", "hepatocellular carcinoma", "malignant melanoma",
    "Wilms' tumor", "neuroblastoma", "acute otitis media", "bronchiolitis",
    "sickle cell anemia", "beta-thalassemia", "iron deficiency anemia",
    "idiopathic thrombocytopenic purpura", "deep vein thrombosis",
    "pulmonary embolism", "stroke", "subarachnoid hemorrhage", "epilepsy",
    "migraine", "major depression", "bipolar disorder", "schizophrenia",
    "anorexia nervosa", "glaucoma", "diabetic retinopathy", "cataract",
    "psoriasis", "atopic dermatitis", "Lyme disease", "malaria",
    "acute watery diarrhea", "necrotizing enterocolitis",
    "preeclampsia", "gestational diabetes", "endometriosis",
    "benign prostatic hyperplasia", "nephrotic syndrome",
    "secondary hyperparathyroidism", "Graves' disease", "Cushing's syndrome",
    "Down's syndrome", "Bell's palsy", "sarcoidosis", "septic shock",
    "adult respiratory distress syndrome", "burn injury", "hip fracture",
]

DRUGS = [
    "captopril", "enalapril", "nifedipine", "verapamil", "diltiazem",
    "atenolol", "propranolol", "metoprolol", "hydrochlorothiazide",
    "furosemide", "digoxin", "amiodarone", "warfarin", "heparin", "aspirin",
    "streptokinase", "alteplase", "lovastatin", "cholestyramine", "insulin",
    "glibenclamide", "metformin", "prednisolone", "methylprednisolone",
    "dexamethasone", "cyclosporine", "azathioprine", "methotrexate",
    "cyclophosphamide", "cisplatin", "doxorubicin", "vincristine",
    "tamoxifen", "interferon alfa", "interleukin-2", "zidovudine",
    "acyclovir", "ganciclovir", "ceftriaxone", "cefotaxime", "gentamicin",
    "vancomycin", "ciprofloxacin", "erythromycin", "amoxicillin",
    "trimethoprim-sulfamethoxazole", "pentamidine", "fluconazole",
    "ketoconazole", "isoniazid", "rifampin", "chloroquine", "mefloquine",
    "omeprazole", "ranitidine", "cimetidine", "sucralfate", "misoprostol",
    "bismuth subcitrate", "salbutamol", "theophylline", "beclomethasone",
    "cromolyn sodium", "lithium", "carbamazepine", "valproate", "phenytoin",
    "fluoxetine", "imipramine", "haloperidol", "clozapine", "levodopa",
    "selegiline", "morphine", "bupivacaine", "midazolam", "propofol",
    "erythropoietin", "desferrioxamine", "calcitriol", "octreotide",
]

ORGANS = [
    "kidney", "liver", "heart", "lung", "brain", "spleen", "pancreas",
    "thyroid", "adrenal gland", "bone marrow", "skeletal muscle", "retina",
    "hippocampus", "cerebral cortex", "small intestine", "colon", "stomach",
    "skin", "placenta", "prostate", "ovary", "coronary artery", "aorta",
    "lymph node", "synovium", "bronchial mucosa", "gastric antrum",
]

MEASURES = [
    "serum creatinine", "creatinine clearance", "blood pressure",
    "mean arterial pressure", "heart rate", "left ventricular ejection fraction",
    "cardiac output", "plasma renin activity", "serum ferritin",
    "hemoglobin concentration", "platelet count", "CD4+ lymphocyte count",
    "serum albumin", "serum cholesterol", "glycated hemoglobin",
    "fasting plasma glucose", "insulin sensitivity", "bone mineral density",
    "forced expiratory volume in one second", "peak expiratory flow",
    "arterial oxygen tension", "intraocular pressure", "body mass index",
    "urinary albumin excretion", "plasma endothelin", "serum IgE",
    "tumor necrosis factor", "interleukin-6", "C-reactive protein",
    "alkaline phosphatase", "parathyroid hormone", "serum calcium",
    "plasma cortisol", "growth velocity", "birth weight", "stool output",
    "length of hospital stay", "pain score", "quality of life score",
]

METHODS = [
    "radioimmunoassay", "enzyme-linked immunosorbent assay",
    "high-performance liquid chromatography", "flow cytometry",
    "immunohistochemistry", "electron microscopy", "Doppler echocardiography",
    "magnetic resonance imaging", "computed tomography",
    "dual-photon absorptiometry", "radionuclide ventriculography",
    "ambulatory monitoring", "Western blotting", "Southern blot analysis",
    "the polymerase chain reaction", "in situ hybridization",
    "indirect calorimetry", "a standardized questionnaire",
    "structured interview", "quantitative phlebotomy", "spirometry",
    "exercise testing", "duplex ultrasonography", "phlebography",
]

SUBJECTS = [
    "patients", "adults", "children", "infants", "neonates", "men", "women",
    "elderly patients", "outpatients", "inpatients", "volunteers",
    "healthy volunteers", "pregnant women", "postmenopausal women",
    "schoolchildren", "adolescents", "renal transplant recipients",
    "hemodialysis patients", "intravenous drug users", "homosexual men",
    "nursing home residents", "blood donors", "health care workers",
]

ANIMALS = [
    "rats", "mice", "rabbits", "guinea pigs", "dogs", "pigs", "sheep",
    "hamsters", "cats", "rhesus monkeys",
]

ADJECTIVES = [
    "significant", "marked", "modest", "transient", "sustained", "moderate",
    "slight", "progressive", "dose-dependent", "reversible", "persistent",
    "substantial", "consistent",
]

FINDINGS = [
    "reduction", "increase", "improvement", "decline", "rise", "fall",
    "change", "difference", "variation",
]

QUOTED = [
    "silent", "burnt-out", "smoldering", "high-risk", "nonresponder",
    "white coat", "honeymoon", "rebound", "steal", "stunned",
]

OUTCOMES = [
    "mortality", "survival", "the relapse rate", "the rate of complications",
    "the incidence of infection", "the need for transfusion",
    "the duration of symptoms", "the time to recurrence",
    "the rate of hospital readmission", "functional recovery",
    "the response rate", "the frequency of adverse effects",
]

DESIGNS = [
    "randomized controlled trial", "double-blind crossover study",
    "prospective study", "retrospective analysis", "case-control study",
    "cohort study", "multicenter trial", "pilot study",
    "population-based survey", "placebo-controlled trial",
    "clinical and pathological study", "five-year follow-up",
]

CONCLUSIONS = [
    "may be of value in the management of",
    "should be considered in the treatment of",
    "offers no advantage over standard therapy in",
    "deserves further study in",
    "is a safe and effective treatment for",
    "cannot be recommended for routine use in",
    "appears to play a part in the pathogenesis of",
    "is a useful marker of disease activity in",
]

SENTENCES = [
    "To assess the effect of {drug} on {measure} in {subjects} with "
    "{disease}, we studied {n} {subjects2} over {months} months.",
    "{Measure} was measured by {method} before and after {weeks} weeks "
    "of treatment.",
    "Mean {measure} fell from {x} to {y} after treatment (p < 0.{p}).",
    "Mean {measure} rose from {x} to {y} (p < 0.{p}), whereas {measure2} "
    "did not change.",
    "No significant difference in {outcome} was found between the {drug} "
    "and {drug2} groups.",
    "These findings suggest that {drug} {conclusion} {disease}.",
    "We conclude that {drug} {conclusion} {subjects} with {disease}.",
    "A {adj} {finding} in {measure} was seen in {pct}% of the {subjects}.",
    "{Outcome} at one year was {pct}% in the treated group and {pct2}% in "
    "the control group.",
    "A total of {n} {subjects} with {disease} and {n2} age-matched controls "
    "were enrolled in a {design}.",
    "In a {design} of {n} {subjects}, {measure} correlated with "
    "{measure2} (r = 0.{r}).",
    "Biopsy specimens of the {organ} were examined by {method} and "
    "{method2}.",
    "The {organ} of {animals} given {drug} showed a {adj} {finding} in "
    "{measure}.",
    "Studies in {animals} suggest that the effect is mediated by the "
    "{organ}.",
    "Adverse effects, mainly nausea and headache, led {n} {subjects} to "
    "withdraw from the study.",
    "The so-called \"{quoted}\" phenomenon was observed in {n} of the "
    "{subjects}.",
    "The patients' {measure} was unrelated to the duration of {disease}.",
    "Multivariate analysis identified {measure} as the only independent "
    "predictor of {outcome} (relative risk {x}).",
    "Neither age nor sex influenced {outcome}, and the {subjects}' "
    "{measure} remained stable.",
    "Follow-up for a median of {months} months showed a {adj} {finding} "
    "in {outcome}.",
    "{Drug}, {drug2} and {drug3} were compared in {n} {subjects} with "
    "{disease}.",
    "The sensitivity of {method} was {pct}% and its specificity {pct2}%, "
    "with a positive predictive value of 0.{r}.",
    "Plasma concentrations of {drug} were determined by {method} at "
    "intervals of {hours} hours.",
    "The elimination half-life was {x} +/- {y} h in {subjects} and {x2} "
    "+/- {y2} h in {subjects2}.",
    "Whether {drug} alters the natural history of {disease} is still "
    "uncertain.",
    "{Disease} remains a common cause of {outcome} in {subjects}, and "
    "its management is debated.",
    "In {n} cases the diagnosis was confirmed by {method}, in {n2} by "
    "{method2}.",
    "Controlled studies of {drug} in {subjects} with {disease} are needed.",
]

STRUCTURE_LABELS = ["OBJECTIVE", "METHODS", "RESULTS", "CONCLUSIONS"]

TITLE_STARTS = [
    "{Drug} in the treatment of {disease}",
    "Effect of {drug} on {measure} in {subjects} with {disease}",
    "{Measure} and {measure2} in {disease}",
    "{Disease} in {subjects}",
    "Long-term results of {drug} therapy in {disease}",
    "Comparison of {drug} and {drug2} for {disease}",
    "{Measure} as a predictor of {outcome} in {disease}",
    "Changes in {measure} after {drug} in {animals}",
    "Role of the {organ} in the regulation of {measure}",
    "Assessment of {measure} by {method} in {subjects}",
    "Pharmacokinetics of {drug} in {subjects} with {disease}",
    "Risk factors for {disease} among {subjects}",
    "{Drug}-induced {finding} of {measure} in {subjects}",
]

TITLE_TAILS = [
    "a {design}", "results of a {design}", "clinical and laboratory features",
    "a report of {n} cases", "implications for treatment",
    "relation to {measure}", "the role of {drug}", "a {design} in {n} "
    "{subjects}", "incidence, risk factors and outcome",
    "experience with {n} {subjects}", "a comparison with {drug}",
]

TITLE_EXTRAS = [
    "and {disease}", "in {subjects}", "with {disease}", "during {drug} therapy",
    "after treatment with {drug}", "of the {organ}", "in {animals}",
]

MESH_HEADINGS = [
    "Acute Disease", "Adrenal Cortex Hormones", "Antibodies, Monoclonal",
    "Antihypertensive Agents", "Antineoplastic Agents, Combined",
    "Anti-Bacterial Agents", "Anti-Inflammatory Agents, Non-Steroidal",
    "Arrhythmia", "Arthritis, Rheumatoid", "Asthma", "Biopsy",
    "Blood Pressure", "Bone Density", "Breast Neoplasms", "Burns",
    "Calcium Channel Blockers", "Carcinoma, Hepatocellular",
    "Cardiac Output", "Case-Control Studies", "Cataract Extraction",
    "Cell Line", "Cerebral Cortex", "Cholesterol", "Chronic Disease",
    "Clinical Trials", "Cohort Studies", "Colorectal Neoplasms",
    "Combined Modality Therapy", "Cross Infection", "Cystic Fibrosis",
    "Diabetes Mellitus, Insulin-Dependent",
    "Diabetes Mellitus, Non-Insulin-Dependent", "Diarrhea, Infantile",
    "Disease Models, Animal", "Dose-Response Relationship, Drug",
    "Double-Blind Method", "Drug Therapy, Combination", "Echocardiography",
    "Electrocardiography", "Enzyme-Linked Immunosorbent Assay", "Epilepsy",
    "Follow-Up Studies", "Gastric Mucosa", "Heart Failure, Congestive",
    "Hemodynamics", "Hepatitis B", "HIV Infections", "HIV Seropositivity",
    "Hodgkin's Disease", "Hypertension", "Immunohistochemistry", "Incidence",
    "Insulin", "Interleukin-6", "Kidney", "Kidney Failure, Chronic",
    "Leukemia, Lymphocytic, Acute", "Liver", "Liver Cirrhosis, Alcoholic",
    "Lung Neoplasms", "Lymphoma, Non-Hodgkin's", "Magnetic Resonance Imaging",
    "Melanoma", "Meningitis, Bacterial", "Multiple Sclerosis",
    "Myocardial Infarction", "Neoplasm Staging", "Osteoporosis, Postmenopausal",
    "Pancreatitis", "Parkinson Disease", "Peptic Ulcer",
    "Placebos", "Pneumonia, Pneumocystis carinii", "Polymerase Chain Reaction",
    "Pregnancy", "Prognosis", "Prospective Studies", "Psoriasis",
    "Pulmonary Embolism", "Questionnaires", "Radioimmunoassay",
    "Randomized Controlled Trials", "Receptors, Adrenergic, beta",
    "Recurrence", "Renal Dialysis", "Retrospective Studies", "Risk Factors",
    "Sarcoma, Kaposi's", "Schizophrenia", "Sensitivity and Specificity",
    "Shock, Septic", "Smoking", "Stomach Ulcer", "Survival Rate",
    "Thrombophlebitis", "Time Factors", "Tomography, X-Ray Computed",
    "Treatment Outcome", "Tuberculosis, Pulmonary", "Tumor Necrosis Factor",
]

MESH_QUALIFIERS = [
    "ADVERSE EFFECTS", "ANALYSIS", "BLOOD", "CHEMICALLY INDUCED",
    "COMPLICATIONS", "DIAGNOSIS", "DRUG EFFECTS", "DRUG THERAPY",
    "EPIDEMIOLOGY", "ETIOLOGY", "IMMUNOLOGY", "METABOLISM", "METHODS",
    "MICROBIOLOGY", "MORTALITY", "PATHOLOGY", "PHARMACOKINETICS",
    "PHYSIOPATHOLOGY", "RADIOGRAPHY", "SURGERY", "THERAPEUTIC USE",
    "THERAPY", "ULTRASTRUCTURE", "URINE",
]

MESH_CHECK_TAGS = [
    "Adolescence", "Adult", "Aged", "Aged, 80 and over", "Animals", "Child",
    "Child, Preschool", "Female", "Human", "Infant", "Infant, Newborn",
    "Male", "Middle Age", "Support, Non-U.S. Gov't", "Support, U.S. Gov't, "
    "P.H.S.", "Comparative Study", "In Vitro", "Case Report",
]

PUB_TYPES_EXTRA = [
    "CLINICAL TRIAL", "RANDOMIZED CONTROLLED TRIAL", "COMPARATIVE STUDY",
    "MULTICENTER STUDY", "CONTROLLED CLINICAL TRIAL",
]

REVIEW_TYPES = ["REVIEW", "REVIEW, TUTORIAL", "REVIEW, ACADEMIC",
                "REVIEW OF REPORTED CASES"]

LANGUAGES = ["Eng"] * 17 + ["Fre", "Ger", "Jpn", "Spa", "Ita", "Rus"]

COUNTRIES = {
    "Eng": "UNITED STATES", "Fre": "FRANCE", "Ger": "GERMANY, WEST",
    "Jpn": "JAPAN", "Spa": "SPAIN", "Ita": "ITALY", "Rus": "USSR",
}

JOURNALS = [
    "N Engl J Med", "Lancet", "BMJ", "JAMA", "Ann Intern Med",
    "Am J Med", "Arch Intern Med", "Am J Kidney Dis", "Kidney Int",
    "Nephron", "Circulation", "Am J Cardiol", "Am Heart J",
    "J Am Coll Cardiol", "Hypertension", "Diabetes", "Diabetes Care",
    "J Clin Endocrinol Metab", "Gastroenterology", "Gut", "Hepatology",
    "Am J Gastroenterol", "Blood", "Br J Haematol", "J Clin Oncol",
    "Cancer", "Cancer Res", "Br J Cancer", "J Infect Dis",
    "Antimicrob Agents Chemother", "J Hosp Infect", "AIDS",
    "Am Rev Respir Dis", "Thorax", "Chest", "Neurology", "Ann Neurol",
    "Brain Res", "J Neurol Neurosurg Psychiatry", "Am J Psychiatry",
    "J Clin Psychiatry", "Br J Psychiatry", "Pediatrics", "J Pediatr",
    "Arch Dis Child", "Pediatr Clin North Am", "Am J Obstet Gynecol",
    "Obstet Gynecol", "Br J Surg", "Ann Surg", "Surgery", "Arch Surg",
    "J Bone Joint Surg [Am]", "Arthritis Rheum", "Ann Rheum Dis",
    "Ophthalmology", "Acta Ophthalmol (Copenh)", "J Invest Dermatol",
    "Br J Dermatol", "Am J Public Health", "Am J Epidemiol",
    "Clin Pharmacol Ther", "Eur J Clin Pharmacol", "J Urol",
    "Presse Med", "Rev Chir Orthop Reparatrice Appar Mot",
    "Dtsch Med Wochenschr", "Chirurg", "Nippon Naika Gakkai Zasshi",
    "Med Clin (Barc)", "Minerva Med", "Ter Arkh",
]

DEPARTMENTS = [
    "Medicine", "Internal Medicine", "Nephrology", "Cardiology",
    "Pediatrics", "Surgery", "Neurology", "Psychiatry", "Pathology",
    "Clinical Pharmacology", "Medical Microbiology", "Epidemiology",
    "Obstetrics and Gynecology", "Ophthalmology", "Dermatology",
    "Radiology", "Anesthesiology", "Orthopaedic Surgery", "Oncology",
    "Hematology", "Gastroenterology", "Endocrinology and Metabolism",
    "Infectious Diseases", "Respiratory Medicine", "Biochemistry",
    "Physiology", "Pharmacology", "Community Health",
]

PLACES = [
    ("Boston", "Massachusetts 02115"), ("New York", "NY 10029"),
    ("Baltimore", "Maryland 21205"), ("Chicago", "Illinois 60637"),
    ("Houston", "Texas 77030"), ("San Francisco", "California 94143"),
    ("Seattle", "Washington 98195"), ("Portland", "Oregon 97201"),
    ("Denver", "Colorado 80262"), ("Rochester", "Minnesota 55905"),
    ("Nashville", "Tennessee 37232"), ("Pittsburgh", "Pennsylvania 15213"),
    ("Ann Arbor", "Michigan 48109"), ("Toronto", "Ontario, Canada"),
    ("Montreal", "Quebec, Canada"), ("London", "United Kingdom"),
    ("Leicester", "United Kingdom"), ("Edinburgh", "Scotland"),
    ("Dublin", "Ireland"), ("Oslo", "Norway"), ("Lund", "Sweden"),
    ("Stockholm", "Sweden"), ("Copenhagen", "Denmark"), ("Helsinki",
    "Finland"), ("Leiden", "The Netherlands"), ("Lyon", "France"),
    ("Paris", "France"), ("Heidelberg", "Federal Republic of Germany"),
    ("Munich", "Federal Republic of Germany"), ("Vienna", "Austria"),
    ("Zurich", "Switzerland"), ("Milan", "Italy"), ("Barcelona", "Spain"),
    ("Tokyo", "Japan"), ("Osaka", "Japan"), ("Sydney", "Australia"),
    ("Dhaka", "Bangladesh"), ("Nairobi", "Kenya"), ("Sao Paulo", "Brazil"),
]

INSTITUTION_FORMS = [
    "University of {city} School of Medicine", "{city} University Hospital",
    "{city} General Hospital", "Faculty of Medicine, University of {city}",
    "Veterans Administration Medical Center, {city}",
    "Children's Hospital, {city}", "Institute of Clinical Research, {city}",
    "Regional Hospital, {city}",
]

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
          "Oct", "Nov", "Dec"]

# --------------------------------------------------------------------------
# Filling templates
# --------------------------------------------------------------------------

PLACEHOLDER_LISTS = {
    "drug": DRUGS, "disease": DISEASES, "organ": ORGANS, "measure": MEASURES,
    "method": METHODS, "subjects": SUBJECTS, "animals": ANIMALS,
    "adj": ADJECTIVES, "finding": FINDINGS, "quoted": QUOTED,
    "outcome": OUTCOMES, "design": DESIGNS, "conclusion": CONCLUSIONS,
}


class Filler(dict):
    """Mapping for str.format_map that draws every placeholder at random.

    {drug}, {drug2}, ... all draw from the drug list; a capitalised name
    ({Drug}) gives a capitalised word.  Numbers: {n} count of subjects,
    {pct} a percentage, {p} and {r} decimals, {x} {y} measurements,
    {months} {weeks} {hours} durations.
    """

    def __init__(self, rng):
        super().__init__()
        self.rng = rng

    def __missing__(self, key):
        rng = self.rng
        base = key.rstrip("0123456789")
        low = base.lower()
        if low in PLACEHOLDER_LISTS:
            word = rng.choice(PLACEHOLDER_LISTS[low])
        elif low == "n":
            word = str(rng.randint(8, 480))
        elif low == "pct":
            word = str(rng.randint(3, 97))
        elif low == "p":
            word = rng.choice(("05", "01", "001", "02"))
        elif low == "r":
            word = str(rng.randint(31, 94))
        elif low in ("x", "y"):
            word = "%d.%d" % (rng.randint(1, 180), rng.randint(0, 9))
        elif low == "months":
            word = str(rng.randint(3, 60))
        elif low == "weeks":
            word = str(rng.randint(2, 26))
        elif low == "hours":
            word = str(rng.randint(2, 12))
        else:
            raise KeyError(key)
        if base[0].isupper():
            word = word[0].upper() + word[1:]
        return word


def build_sentence_pool(rng, count):
    """Return `count` abstract sentences drawn from SENTENCES."""
    filler = Filler(rng)
    return [rng.choice(SENTENCES).format_map(filler) for _ in range(count)]


def wrap(text, width):
    """Split `text` at blanks into lines of at most `width` characters.

    The text holds single blanks only, so no line starts or ends with one.
    A word longer than `width` stands alone on its line.
    """
    lines = []
    while len(text) > width:
        cut = text.rfind(" ", 0, width + 1)
        if cut <= 0:
            cut = text.find(" ", width)
            if cut < 0:
                break
        lines.append(text[:cut])
        text = text[cut + 1:]
    lines.append(text)
    return lines


def split_even(text, count):
    """Split `text` at blanks into `count` lines of about equal length."""
    words = text.split(" ")
    target = len(text) / count
    lines, current, done = [], [], 0
    for word in words:
        current.append(word)
        done += len(word) + 1
        if len(lines) < count - 1 and done >= target * (len(lines) + 1):
            lines.append(" ".join(current))
            current = []
    if current:
        lines.append(" ".join(current))
    return lines


def tagged(tag, lines):
    """Return the tag line and continuation lines of one field item."""
    out = ["%-4s- %s" % (tag, lines[0])]
    out.extend("      " + line for line in lines[1:])
    return out


def issn(rng):
    """Return a made-up ISSN with a correct check digit."""
    digits = [rng.randint(0, 9) for _ in range(7)]
    total = sum(d * w for d, w in zip(digits, range(8, 1, -1)))
    check = (11 - total % 11) % 11
    tail = "X" if check == 10 else str(check)
    text = "".join(map(str, digits)) + tail
    return text[:4] + "-" + text[4:]


def page_range(rng):
    """Return a page range in MEDLINE's short form, for example 1331-4."""
    first = rng.randint(1, 2400)
    last = first + rng.randint(1, 14)
    a, b = str(first), str(last)
    if len(a) == len(b):
        i = 0
        while a[i] == b[i]:
            i += 1
        b = b[i:]
    return "%s-%s" % (a, b)


# --------------------------------------------------------------------------
# One reference
# --------------------------------------------------------------------------


class Generator:
    """Makes references one after another from one seeded random source."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.rng = rng
        self.filler = Filler(rng)
        self.sentences = build_sentence_pool(rng, 20000)
        self.journals = [(name, issn(rng), rng.randint(10, 340))
                         for name in JOURNALS]
        self.surnames = SURNAMES * 3 + SURNAMES_COMPOUND
        self.ui = 87000000 + rng.randint(0, 999999)

    def author(self):
        rng = self.rng
        initials = rng.choice(INITIALS)
        if rng.random() < 0.6:
            initials += rng.choice(INITIALS)
        return "%s %s" % (rng.choice(self.surnames), initials)

    def title(self, width, lines):
        rng = self.rng
        fill = self.filler
        text = rng.choice(TITLE_STARTS).format_map(fill)
        if rng.random() < 0.6:
            text += ": " + rng.choice(TITLE_TAILS).format_map(fill)
        low = (lines - 1) * width + 8
        while len(text) < low:
            for extra in rng.sample(TITLE_EXTRAS, len(TITLE_EXTRAS)):
                if len(text) >= low:
                    break
                text += " " + extra.format_map(fill)
        return text

    def abstract(self):
        rng = self.rng
        structured = rng.random() < 0.15
        # room for the four labels of a structured abstract
        limit = ABSTRACT_MAX - (48 if structured else 0)
        target = rng.randint(ABSTRACT_MIN, limit)
        parts, size = [], -1
        pool = self.sentences
        while size < target:
            sentence = rng.choice(pool)
            parts.append(sentence)
            size += len(sentence) + 1
        if size > limit:
            size -= len(parts.pop()) + 1
        if structured and len(parts) >= 4:
            # a structured abstract: a label before four of the sentences
            last = len(parts) - 1
            for label, i in zip(STRUCTURE_LABELS,
                                (0, last // 3, 2 * last // 3, last)):
                parts[i] = label + ": " + parts[i]
        return " ".join(parts)

    def medical_subjects(self):
        rng = self.rng
        count = rng.randint(4, 12)
        checks = rng.randint(1, min(4, count - 1))
        items = []
        for heading in rng.sample(MESH_HEADINGS, count - checks):
            roll = rng.random()
            if roll < 0.45:
                heading += "/*" + rng.choice(MESH_QUALIFIERS)
            elif roll < 0.75:
                heading += "/" + rng.choice(MESH_QUALIFIERS)
            if rng.random() < 0.2:
                heading += "/" + rng.choice(MESH_QUALIFIERS)
            items.append(heading)
        items.extend(rng.sample(MESH_CHECK_TAGS, checks))
        items.sort(key=str.lower)
        return items

    def reference(self):
        """Return the lines of the next reference, without line ends."""
        rng = self.rng
        self.ui += rng.randint(1, 60)
        entry_year = self.ui // 1000000          # 87 to 89 for 8-digit UIs
        year = 1900 + entry_year - rng.randint(0, 1)
        width = rng.randint(72, 78) - 6          # text columns of this ref
        language = rng.choice(LANGUAGES)
        roll = rng.random()
        review = roll < 0.10
        comment = 0.10 <= roll < 0.20

        out = ["UI  - %08d" % self.ui]
        for _ in range(rng.randint(2, 8)):
            out.append("AU  - " + self.author())

        title = self.title(width, rng.randint(2, 3))
        if language == "Eng":
            title += "."
        else:
            title = "[" + title + "]"
        title_lines = wrap(title, width)
        if len(title_lines) > 3:
            title_lines = split_even(title, 3)
        out.extend(tagged("TI", title_lines))

        out.append("LA  - " + language)
        for heading in self.medical_subjects():
            out.append("MH  - " + heading)

        types = ["JOURNAL ARTICLE"]
        if review:
            types.append(rng.choice(REVIEW_TYPES))
        extra = rng.randint(0, 2 - len(types) + 1)
        types.extend(rng.sample(PUB_TYPES_EXTRA, extra))
        for kind in types:
            out.append("PT  - " + kind)

        month = rng.randint(1, 12)
        out.append("DA  - %02d%02d%02d" % (entry_year, month,
                                            rng.randint(1, 28)))
        journal, journal_issn, volume = self.journals[
            rng.randrange(len(self.journals))]
        volume += year - 1987
        if rng.random() < 0.9:
            out.append("IS  - " + journal_issn)
        out.append("TA  - " + journal)
        issue = rng.randint(1, 12)
        pages = page_range(rng)
        if rng.random() < 0.3:
            out.append("PG  - " + pages)
            out.append("IP  - %d" % issue)
            out.append("VI  - %d" % volume)
        if rng.random() < 0.3:
            out.append("CY  - " + COUNTRIES[language])
            out.append("SB  - " + rng.choice(("M", "IM", "AIM")))

        city, region = rng.choice(PLACES)
        address = "Department of %s, %s, %s." % (
            rng.choice(DEPARTMENTS),
            rng.choice(INSTITUTION_FORMS).format(city=city), region)
        out.extend(tagged("AD", wrap(address, width)))
        out.extend(tagged("AB", wrap(self.abstract(), width)))

        if review:
            out.append("RF  - %d" % rng.randint(18, 160))
        elif comment:
            other, _, other_volume = self.journals[
                rng.randrange(len(self.journals))]
            out.append("CM  - Comment %s: %s %d %s;%d(%d):%s" % (
                rng.choice(("in", "on")), other, year,
                MONTHS[rng.randint(0, 11)], other_volume + year - 1987,
                rng.randint(1, 12), page_range(rng)))

        out.append("SO  - %s %d %s;%d(%d):%s" % (
            journal, year, MONTHS[month - 1], volume, issue, pages))
        return out


# --------------------------------------------------------------------------
# PubMed style: today's PubMed "MEDLINE" export
# --------------------------------------------------------------------------

PUBMED_WIDTH = 73         # text columns: a line of 6 + 73 characters, as PubMed
PUBMED_MAX_BYTES = 90     # text bytes per line: UTF-8 lines stay tag lines
PUBMED_MAX_LINE = 6 + PUBMED_MAX_BYTES
PUBMED_MAX_REFS = 10000000

PUBMED_SURNAMES = SURNAMES + """
Müller Gonçalves Sørensen Núñez Łukasiewicz Öztürk Dvořák Håkansson Lefèvre
Piñeiro Ångström Kovačević Jiménez Weiß Čapek Nguyễn Şahin Ferrão Björklund
Kim Lee Park Choi Li Zhang Liu Chen Yang Huang Zhao Wu Zhou Xu Sun Ma Zhu Hu
Singh Kumar Sharma Gupta Reddy Okonkwo Mensah Abdullah Hossain Tran Pham
""".split()

PUBMED_GIVEN = """
Sieun Jürgen José Zoë Ana Wei Li Mark Anna Søren François Chloé Björn Raúl
Mehmet Aylin Hiroshi Kenji Priya Arjun Olufemi Chiara Giulia Mateusz Ingrid
Maria Thomas Sarah David Laura Michael Elena Daniel Julia Peter Emma Lucas
Sofia Ahmed Fatima Hannah Jonas Yuki Mei Hyun-Woo Ze-Yu Jean-Pierre Ana-María
Ji Ling Xiao Ming Yong Hui Min Seo-yeon Ioannis Αλέξανδρος Nikolaos Agnieszka
Małgorzata Tomás Inês João Stéphanie Émilie Gaëlle
""".split()

PUBMED_PLACES = [
    ("Boston", "MA, USA"), ("New York", "NY, USA"), ("Baltimore", "MD, USA"),
    ("Houston", "TX, USA"), ("Seattle", "WA, USA"), ("Toronto", "ON, Canada"),
    ("Montréal", "QC, Canada"), ("London", "UK"), ("Edinburgh", "UK"),
    ("Oslo", "Norway"), ("Malmö", "Sweden"), ("Copenhagen", "Denmark"),
    ("Aarhus", "Denmark"), ("Leiden", "the Netherlands"), ("Lyon", "France"),
    ("Paris", "France"), ("Göttingen", "Germany"), ("München", "Germany"),
    ("Zürich", "Switzerland"), ("Milan", "Italy"), ("Barcelona", "Spain"),
    ("Kraków", "Poland"), ("São Paulo", "Brazil"), ("Bogotá", "Colombia"),
    ("Tokyo", "Japan"), ("Seoul", "Republic of Korea"),
    ("Kaohsiung", "Taiwan"), ("Beijing", "China"), ("Shanghai", "China"),
    ("Sydney", "NSW, Australia"), ("Nairobi", "Kenya"), ("Dhaka", "Bangladesh"),
    ("Thessaloniki", "Greece"), ("İstanbul", "Türkiye"),
]

PUBMED_INSTITUTIONS = [
    "University of {city}", "{city} University Hospital",
    "{city} University School of Medicine", "Faculty of Medicine, "
    "University of {city}", "Institute of Clinical Research, {city}",
    "Centre for Clinical Epidemiology, {city} University",
    "Université de {city}", "Universität {city}", "Children's Hospital of "
    "{city}", "National Center for Public Health, {city}",
]

PUBMED_SENTENCES = [
    "Participants aged 18–{months} years were recruited between 2015 and "
    "2021 in a {design}.",
    "Levels of TNF-α and IL-1β rose after {drug} in {animals} (P < 0.{p}).",
    "The hazard ratio for {outcome} was {x} (95% CI, {y}–{x2}) in "
    "{subjects} with {disease}.",
    "{Measure} ≥ {x} was associated with {outcome} in {pct}% of "
    "{subjects}.",
    "β-Blockers and {drug} reduced {measure} by {pct}% (interquartile range "
    "{pct2}–{pct3}%).",
    "Expression of PPAR-γ and NF-κB was measured by {method} in the "
    "{organ}.",
    "Median follow-up was {months} months (range, {weeks}–{months2}).",
    "BACKGROUND: {Disease} affects {pct}% of {subjects} worldwide, yet "
    "{outcome} remains poorly understood.",
    "Data were analysed with mixed-effects models; α was set at 0.05.",
    "The primary end point, {outcome}, occurred in {n} of {n2} {subjects} "
    "(odds ratio {x}; 95% CI {y}–{x2}).",
]

PUBMED_TITLE_STARTS = TITLE_STARTS + [
    "TNF-α blockade and {measure} in {disease}",
    "{Drug} versus {drug2} for {disease} in {subjects} aged ≥ 65 years",
    "Trends in {disease} among {subjects}, 2010–2022",
    "Role of α-synuclein and the {organ} in {disease}",
    "Effect of β-adrenergic blockade on {measure}",
]

PUBMED_QUALIFIERS = [
    "adverse effects", "analysis", "blood", "chemically induced",
    "complications", "diagnosis", "diagnostic imaging", "drug effects",
    "drug therapy", "epidemiology", "etiology", "genetics", "immunology",
    "metabolism", "methods", "microbiology", "mortality", "pathology",
    "pharmacology", "physiology", "physiopathology", "prevention & control",
    "psychology", "surgery", "therapeutic use", "therapy", "urine",
]

PUBMED_CHECK_TAGS = [
    "Humans", "Humans", "Humans", "Male", "Female", "Adult", "Middle Aged",
    "Aged", "Aged, 80 and over", "Young Adult", "Adolescent", "Child",
    "Child, Preschool", "Infant", "Animals", "Mice", "Rats", "Pregnancy",
]

PUBMED_PUB_TYPES = [
    "Randomized Controlled Trial", "Research Support, Non-U.S. Gov't",
    "Research Support, N.I.H., Extramural", "Multicenter Study",
    "Comparative Study", "Observational Study", "Review",
    "Systematic Review", "Meta-Analysis", "Clinical Trial, Phase II",
]

PUBMED_KEYWORDS = [
    "machine learning", "biomarkers", "cohort study", "inflammation",
    "quality of life", "mortality", "risk factors", "COVID-19", "SARS-CoV-2",
    "electroencephalography", "meta-analysis", "oxidative stress",
    "cardiovascular disease", "depression", "obesity", "gut microbiota",
    "immunotherapy", "telemedicine", "frailty", "α-synuclein", "β-amyloid",
    "real-world evidence", "randomized trial", "public health",
]

PUBMED_LANGUAGES = ["eng"] * 24 + ["ger", "fre", "spa", "chi", "jpn", "por"]

# abbreviation, title, country, DOI prefix, DOI suffix form, e-only
PUBMED_JOURNALS = [
    ("Sci Rep", "Scientific reports", "England", "10.1038",
     "s41598-{yy}-{n5}-{c}", True),
    ("PLoS One", "PloS one", "United States", "10.1371",
     "journal.pone.{n7}", True),
    ("Int J Environ Res Public Health", "International journal of "
     "environmental research and public health", "Switzerland", "10.3390",
     "ijerph{vi}{ip}{n4}", True),
    ("BMJ Open", "BMJ open", "England", "10.1136", "bmjopen-{yyyy}-{n6}",
     True),
    ("Lancet", "Lancet (London, England)", "England", "10.1016",
     "S0140-6736({yy})0{n4}-{c}", False),
    ("N Engl J Med", "The New England journal of medicine", "United States",
     "10.1056", "NEJMoa{yyyy}{n5}", False),
    ("J Affect Disord", "Journal of affective disorders", "Netherlands",
     "10.1016", "j.jad.{yyyy}.{mm}.{n3}", False),
    ("Front Psychol", "Frontiers in psychology", "Switzerland", "10.3389",
     "fpsyg.{yyyy}.{n7}", True),
    ("Nutrients", "Nutrients", "Switzerland", "10.3390", "nu{vi}{n6}", True),
    ("BMC Public Health", "BMC public health", "England", "10.1186",
     "s12889-{yyy}-{n5}-{c}", True),
    ("JAMA Netw Open", "JAMA network open", "United States", "10.1001",
     "jamanetworkopen.{yyyy}.{n5}", True),
    ("Neuroimage", "NeuroImage", "United States", "10.1016",
     "j.neuroimage.{yyyy}.{n6}", False),
    ("J Clin Med", "Journal of clinical medicine", "Switzerland", "10.3390",
     "jcm{vi}{n6}", True),
    ("Cancers (Basel)", "Cancers", "Switzerland", "10.3390",
     "cancers{vi}{n6}", True),
    ("Eur Heart J", "European heart journal", "England", "10.1093",
     "eurheartj/ehad{n3}", False),
    ("Clin Infect Dis", "Clinical infectious diseases : an official "
     "publication of the Infectious Diseases Society of America",
     "United States", "10.1093", "cid/ciad{n3}", False),
    ("Gut", "Gut", "England", "10.1136", "gutjnl-{yyyy}-{n6}", False),
    ("Brain Sci", "Brain sciences", "Switzerland", "10.3390",
     "brainsci{vi}{n6}", True),
    ("Rev Med Chil", "Revista médica de Chile", "Chile", "10.4067",
     "S0034-98872{yy}0{n6}", False),
    ("Dtsch Arztebl Int", "Deutsches Ärzteblatt international", "Germany",
     "10.3238", "arztebl.m{yyyy}.0{n3}", False),
]

AUTHOR_COUNTS = (1, 1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 7, 8, 10)


def ascii_fold(text):
    """Return `text` without accents and non-Latin letters, lower case."""
    folded = unicodedata.normalize("NFKD", text)
    return "".join(c for c in folded if c.isascii() and c.isalnum()).lower()


def pubmed_cut(text, width):
    """Return (cut, skip) for one PubMed line: the line is text[:cut], and
    `skip` blanks follow it.  The line breaks at the last blank that keeps it
    within `width` characters, or after a hyphen inside a word when that
    comes later, as PubMed does (nature- / themed)."""
    blank = text.rfind(" ", 0, width + 1)
    hyphen = text.rfind("-", 0, width)
    if (0 < hyphen and hyphen + 1 < len(text) and hyphen + 1 > blank
            and text[hyphen - 1].isalpha() and text[hyphen + 1].isalpha()):
        return hyphen + 1, 0
    if blank > 0:
        return blank, 1
    return width, 0


def wrap_pubmed(text, width=PUBMED_WIDTH, max_bytes=PUBMED_MAX_BYTES):
    """Split `text` into lines of at most `width` characters (and at most
    `max_bytes` bytes of UTF-8) the way PubMed wraps a field."""
    lines = []
    while len(text) > width or len(text.encode()) > max_bytes:
        w = width
        cut, skip = pubmed_cut(text, w)
        while len(text[:cut].encode()) > max_bytes:
            w -= 1
            cut, skip = pubmed_cut(text, w)
        lines.append(text[:cut])
        text = text[cut + skip:]
    lines.append(text)
    return lines


def pubmed_tagged(tag, text):
    """Return the tag line and continuation lines of one PubMed field item."""
    return tagged(tag, wrap_pubmed(text))


class PubMedGenerator:
    """Makes PubMed-style references one after another from one seeded
    random source (independent of Generator's)."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.rng = rng
        self.filler = Filler(rng)
        self.sentences = (build_sentence_pool(rng, 12000)
                          + [rng.choice(PUBMED_SENTENCES).format_map(
                              self.filler) for _ in range(4000)])
        self.journals = []
        for abbr, title, country, prefix, form, eonly in PUBMED_JOURNALS:
            self.journals.append({
                "abbr": abbr, "title": title, "country": country,
                "prefix": prefix, "form": form, "eonly": eonly,
                "issn": issn(rng), "eissn": issn(rng),
                "jid": str(rng.randint(1000000, 101999999)),
                "volume": rng.randint(1, 80),
            })
        self.pmid = 30000000 + rng.randint(0, 999999)

    def clock(self, month):
        """Return a PubMed time stamp, 2024/05/17 09:41, in `month` (months
        counted from year 0)."""
        rng = self.rng
        return "%04d/%02d/%02d %02d:%02d" % (
            month // 12, month % 12 + 1, rng.randint(1, 28),
            rng.randint(0, 23), rng.randint(0, 59))

    def stamp(self, month):
        """Return a date, 20240517, in `month` (months counted from year 0)."""
        return "%04d%02d%02d" % (month // 12, month % 12 + 1,
                                 self.rng.randint(1, 28))

    def author(self):
        rng = self.rng
        surname = rng.choice(PUBMED_SURNAMES)
        given = rng.choice(PUBMED_GIVEN)
        initials = "".join(part[0].upper()
                           for part in given.replace("-", " ").split())
        if rng.random() < 0.25:
            middle = rng.choice(INITIALS)
            given += " " + middle
            initials += middle
        return surname, given, initials

    def address(self, surname, given):
        rng = self.rng
        city, country = rng.choice(PUBMED_PLACES)
        text = "Department of %s, %s, %s, %s." % (
            rng.choice(DEPARTMENTS),
            rng.choice(PUBMED_INSTITUTIONS).format(city=city), city, country)
        if rng.random() < 0.3:
            text += " %s.%s@%s.edu." % (ascii_fold(given.split()[0]),
                                        ascii_fold(surname),
                                        ascii_fold(city) or "univ")
        return text

    def abstract(self):
        rng = self.rng
        target = int(rng.triangular(ABSTRACT_MIN, ABSTRACT_MAX,
                                    ABSTRACT_MIN))
        parts, size = [], -1
        while size < target:
            sentence = rng.choice(self.sentences)
            parts.append(sentence)
            size += len(sentence) + 1
        if size > ABSTRACT_MAX and len(parts) > 1:
            parts.pop()
        return " ".join(parts)

    def title(self):
        rng = self.rng
        fill = self.filler
        text = rng.choice(PUBMED_TITLE_STARTS).format_map(fill)
        if rng.random() < 0.6:
            text += ": " + rng.choice(TITLE_TAILS).format_map(fill)
        for extra in rng.sample(TITLE_EXTRAS, rng.randint(0, 2)):
            text += " " + extra.format_map(fill)
        return text[0].upper() + text[1:] + "."

    def medical_subjects(self):
        rng = self.rng
        count = rng.randint(5, 10)
        checks = rng.randint(1, 3)
        items = list(dict.fromkeys(rng.sample(PUBMED_CHECK_TAGS, checks)))
        for heading in rng.sample(MESH_HEADINGS, count - checks):
            roll = rng.random()
            if roll < 0.3:
                heading = "*" + heading
            elif roll < 0.8:
                subs = rng.sample(PUBMED_QUALIFIERS, rng.choice((1, 1, 2, 3)))
                if rng.random() < 0.6:
                    subs[0] = "*" + subs[0]
                heading = "/".join([heading] + subs)
            items.append(heading)
        rng.shuffle(items)
        return items

    def doi(self, journal, year, volume, issue):
        rng = self.rng
        values = {
            "yy": "%02d" % (year % 100), "yyy": "%03d" % (year % 1000),
            "yyyy": str(year), "mm": "%02d" % rng.randint(1, 12),
            "vi": str(volume), "ip": str(issue),
            "n3": "%03d" % rng.randint(1, 999),
            "n4": "%04d" % rng.randint(1, 9999),
            "n5": "%05d" % rng.randint(1, 99999),
            "n6": "%06d" % rng.randint(1, 999999),
            "n7": "%07d" % rng.randint(1, 9999999),
            "c": rng.choice("0123456789xz"),
        }
        return journal["prefix"] + "/" + journal["form"].format(**values)

    def reference(self):
        """Return the lines of the next reference, without line ends."""
        rng = self.rng
        self.pmid += rng.randint(1, 300)
        year = rng.randint(2015, 2025)
        journal = self.journals[rng.randrange(len(self.journals))]
        volume = journal["volume"] + year - 2015
        issue = rng.randint(1, 24)
        pub_month = rng.randint(1, 12)
        pub_day = rng.randint(1, 28)

        out = ["PMID- %d" % self.pmid, "OWN - NLM", "STAT- MEDLINE"]
        published = year * 12 + pub_month - 1
        out.append("DCOM- " + self.stamp(published + rng.randint(0, 2)))
        out.append("LR  - " + self.stamp(published + rng.randint(2, 30)))
        if journal["eonly"]:
            out.append("IS  - %s (Electronic)" % journal["eissn"])
            out.append("IS  - %s (Linking)" % journal["eissn"])
        else:
            out.append("IS  - %s (Print)" % journal["issn"])
            if rng.random() < 0.8:
                out.append("IS  - %s (Electronic)" % journal["eissn"])
            out.append("IS  - %s (Linking)" % journal["issn"])
        out.append("VI  - %d" % volume)
        has_issue = rng.random() < 0.9
        if has_issue:
            out.append("IP  - %d" % issue)
        dp = "%d %s" % (year, MONTHS[pub_month - 1])
        if rng.random() < 0.6:
            dp += " %d" % pub_day
        out.append("DP  - " + dp)
        out.extend(pubmed_tagged("TI", self.title()))
        if journal["eonly"]:
            pages = str(rng.randint(100, 99999))
        else:
            pages = page_range(rng)
        out.append("PG  - " + pages)
        doi = self.doi(journal, year, volume, issue)
        pii = doi.split("/", 1)[1]
        if journal["prefix"] == "10.1016":
            pii = "S%s(%02d)%05d-%d" % (journal["issn"], year % 100,
                                        rng.randint(1, 99999),
                                        rng.randint(0, 9))
        if journal["eonly"] and rng.random() < 0.5:
            out.append("LID - %s [pii]" % pages)
        out.append("LID - %s [doi]" % doi)
        if rng.random() < 0.9:
            out.extend(pubmed_tagged("AB", self.abstract()))
        if rng.random() < 0.3:
            out.append("CI  - (c) %d The Author(s). Published by %s." % (
                year, rng.choice(("Elsevier Ltd", "Springer Nature",
                                  "MDPI", "BMJ Publishing Group"))))

        count = rng.choice(AUTHOR_COUNTS)
        for _ in range(count):
            surname, given, initials = self.author()
            out.append("FAU - %s, %s" % (surname, given))
            out.append("AU  - %s %s" % (surname, initials))
            if rng.random() < 0.3:
                out.append("AUID- ORCID: 0000-000%d-%04d-%04d" % (
                    rng.randint(1, 3), rng.randint(0, 9999),
                    rng.randint(0, 9999)))
            roll = rng.random()
            for _ in range(0 if roll < 0.2 else 2 if roll > 0.88 else 1):
                out.extend(pubmed_tagged("AD", self.address(surname, given)))

        out.append("LA  - " + rng.choice(PUBMED_LANGUAGES))
        out.append("PT  - Journal Article")
        for kind in rng.sample(PUBMED_PUB_TYPES, rng.choice((0, 0, 1, 1, 2))):
            out.append("PT  - " + kind)
        if journal["eonly"] or rng.random() < 0.5:
            out.append("DEP - %04d%02d%02d" % (year, pub_month, pub_day))
        out.append("PL  - " + journal["country"])
        out.append("TA  - " + journal["abbr"])
        out.extend(pubmed_tagged("JT", journal["title"]))
        out.append("JID - " + journal["jid"])
        out.append("SB  - IM")
        for heading in self.medical_subjects():
            out.extend(pubmed_tagged("MH", heading))
        if rng.random() < 0.5:
            out.append("OTO - NOTNLM")
            for word in rng.sample(PUBMED_KEYWORDS, rng.randint(3, 6)):
                out.append("OT  - " + word)
        if rng.random() < 0.2:
            out.extend(pubmed_tagged(
                "COIS", "Competing interests: The authors declare no "
                        "competing interests."))

        # months counted from year 0, so that dates before a month's end
        # roll over into the next year
        entry = year * 12 + pub_month - 1 + rng.randint(0, 1)
        out.append("EDAT- " + self.clock(entry))
        out.append("MHDA- " + self.clock(entry + 1))
        out.append("CRDT- " + self.clock(entry))
        received = entry - rng.randint(4, 10)
        for step, label in ((0, "received"), (2, "revised"), (3, "accepted")):
            if label == "revised" and rng.random() < 0.5:
                continue
            out.append("PHST- %s00:00 [%s]"
                       % (self.clock(received + step)[:11], label))
        for label in ("pubmed", "medline", "entrez"):
            out.append("PHST- %s [%s]" % (self.clock(entry), label))
        out.append("AID - %s [doi]" % doi)
        out.append("AID - %s [pii]" % pii)
        out.append("PST - " + ("epublish" if journal["eonly"]
                               else rng.choice(("ppublish", "ppublish",
                                                "aheadofprint"))))
        source = "%s. %s;%d" % (journal["abbr"], dp, volume)
        if has_issue:
            source += "(%d)" % issue
        source += ":%s. doi: %s." % (pages, doi)
        out.extend(pubmed_tagged("SO", source))
        return out


# --------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Write a synthetic MEDLINE download (old style, or "
                    "today's PubMed export) for benchmarking kirolane.")
    parser.add_argument("--style", choices=("medline", "pubmed"),
                        default="medline",
                        help="medline: old-style download (UI first, CR LF); "
                             "pubmed: today's PubMed export (PMID first)")
    size = parser.add_mutually_exclusive_group(required=True)
    size.add_argument("--refs", type=int,
                      help="number of references: 1 to %d for the old "
                           "style, 1 to %d for PubMed"
                           % (MAX_REFS, PUBMED_MAX_REFS))
    size.add_argument("--size-mb", type=float,
                      help="write references until the file holds this "
                           "many MB (10^6 bytes); the old style stops at "
                           "%d references" % MAX_REFS)
    parser.add_argument("--seed", type=int, required=True,
                        help="seed of the random source; the same seed "
                             "gives the same file")
    parser.add_argument("--eol", choices=("crlf", "lf"), default="crlf",
                        help="line end (default crlf, as the downloads "
                             "and the PubMed export the style follows)")
    parser.add_argument("--out", required=True, help="file to write")
    args = parser.parse_args(argv)
    limit = MAX_REFS if args.style == "medline" else PUBMED_MAX_REFS
    if args.refs is not None and not 1 <= args.refs <= limit:
        parser.error("--refs must be between 1 and %d" % limit)
    if args.size_mb is not None and args.size_mb <= 0:
        parser.error("--size-mb must be above 0")
    return args


def write_old_style(args):
    """The old-style download of --refs references, exactly as ever."""
    gen = Generator(args.seed)
    eol = "\r\n" if args.eol == "crlf" else "\n"
    longest = 0
    with open(args.out, "wb") as out:
        chunk = []
        for n in range(args.refs):
            lines = gen.reference()
            longest = max(longest, max(map(len, lines)))
            if n:
                chunk.append(eol)
            chunk.append(eol.join(lines))
            chunk.append(eol)
            if len(chunk) >= 3 * CHUNK_REFS:
                out.write("".join(chunk).encode("ascii"))
                chunk = []
        out.write("".join(chunk).encode("ascii"))
    return longest


def write_by_size(args):
    """Either style, reference by reference until --refs references or
    --size-mb MB are written.  Old style: references separated by a blank
    line; PubMed: every reference followed by a blank line, as PubMed
    writes its export.  Returns the longest line in bytes."""
    pubmed = args.style == "pubmed"
    gen = PubMedGenerator(args.seed) if pubmed else Generator(args.seed)
    eol = "\r\n" if args.eol == "crlf" else "\n"
    encoding = "utf-8" if pubmed else "ascii"
    refs = args.refs if args.refs is not None else (
        PUBMED_MAX_REFS if pubmed else MAX_REFS)
    goal = args.size_mb * 1e6 if args.size_mb is not None else None
    longest = 0
    written = 0
    with open(args.out, "wb") as out:
        chunk = []
        for n in range(refs):
            lines = [line.encode(encoding) for line in gen.reference()]
            longest = max(longest, max(map(len, lines)))
            data = eol.encode().join(lines) + eol.encode()
            if pubmed:
                data += eol.encode()
            elif n:
                data = eol.encode() + data
            chunk.append(data)
            written += len(data)
            if len(chunk) >= CHUNK_REFS:
                out.write(b"".join(chunk))
                chunk = []
            if goal is not None and written >= goal:
                break
        out.write(b"".join(chunk))
    return longest


def main(argv=None):
    args = parse_args(argv)
    if args.style == "medline" and args.size_mb is None:
        longest = write_old_style(args)
    else:
        longest = write_by_size(args)
    if longest > (PUBMED_MAX_LINE if args.style == "pubmed" else MAX_LINE):
        sys.exit("gen_medline.py: internal error: a line of %d bytes"
                 % longest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
