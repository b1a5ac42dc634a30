// Reads kirolane's RIS output back with citation.js's RIS parser and checks it
// against the JSON Lines of the same run: one record per object, and each
// record's authors, title, DOI, year and PMID as the object has them.
//
//   node ris_read_test.mjs <kirolane binary> <sample folder>
//
// Every sample export is checked alone (its table chosen as the run chooses it),
// and the PubMed ones merged with --unique, as a review merges its searches.
// Exits 77 (skipped) when the sample folder or the parser (npm ci in this folder)
// is missing, unless CI=true: there their absence is a fault.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [binary, corpus] = process.argv.slice(2);
const failures = [];
const fail = (what) => {
  failures.push(what);
  console.error('FAIL: ' + what);
};

function run(args) {
  const r = spawnSync(binary, ['-q', ...args], {maxBuffer: 1 << 28});
  if (r.status !== 0) fail(`kirolane ${args.join(' ')}: status ${r.status}: ${r.stderr}`);
  return r.stdout.toString('utf8');
}

// A name's words, whatever parts a parser cut it into.
function words(name) {
  const text = typeof name === 'string' ? name : Object.values(name).join(' ');
  return text.replace(/,/g, ' ').split(/\s+/).filter(Boolean).sort().join(' ');
}

// What the JSON Lines object says of its reference, with either built-in table.
function wanted(obj) {
  if ('pmid' in obj) {
    const persons = obj.authors_full.length ? obj.authors_full : obj.authors;
    const year = /^[0-9]{4}$/.test(obj.year) ? Number(obj.year) : undefined;
    return {authors: [...persons, ...obj.group_authors], title: obj.title, doi: obj.doi,
            year, pmid: obj.pmid};
  }
  return {authors: obj.AU, title: obj.TI, doi: '', year: undefined, pmid: obj.UI};
}

function check(name, args) {
  const objects = run(['--format=jsonl', ...args]).split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const ris = run(['--format=ris', ...args]);
  if (!ris.endsWith('ER  - \r\n\r\n') || /[^\r]\n/.test(ris)) fail(`${name}: not CR LF records`);
  const records = plugins.input.data(ris, '@ris/file');  // the parser's records, tag by tag
  const items = new Cite(ris, {forceType: '@ris/file'}).data;  // as CSL-JSON
  if (records.length !== objects.length || items.length !== objects.length) {
    fail(`${name}: ${records.length} records and ${items.length} items for ${objects.length} objects`);
    return 0;
  }
  objects.forEach((obj, n) => {
    const want = wanted(obj);
    const item = items[n];
    const where = `${name}:${n + 1}`;
    const authors = (item.author || []).map(words);
    if (JSON.stringify(authors) !== JSON.stringify(want.authors.map(words))) {
      fail(`${where}: authors ${JSON.stringify(item.author)}, not ${JSON.stringify(want.authors)}`);
    }
    if ((item.title || '') !== want.title) fail(`${where}: title ${item.title}, not ${want.title}`);
    if ((item.DOI || '') !== want.doi) fail(`${where}: DOI ${item.DOI}, not ${want.doi}`);
    const year = item.issued && item.issued['date-parts'] ? item.issued['date-parts'][0][0] : undefined;
    if (year !== want.year) fail(`${where}: year ${year}, not ${want.year}`);
    if (records[n].AN !== want.pmid) fail(`${where}: AN ${records[n].AN}, not ${want.pmid}`);
    if ('pmid' in obj && item.URL !== `https://pubmed.ncbi.nlm.nih.gov/${obj.pmid}/`) {
      fail(`${where}: URL ${item.URL}`);
    }
  });
  return objects.length;
}

function skip(why) {
  if (process.env.CI === 'true') {
    console.error(`FAIL: ${why} (CI=true)`);
    process.exit(1);
  }
  console.log(`skipped: ${why}`);
  process.exit(77);
}

if (!fs.existsSync(corpus)) skip(`sample exports not found at ${corpus}`);
let Cite;
let plugins;
try {
  ({Cite, plugins} = await import('@citation-js/core'));
  await import('@citation-js/plugin-ris');
} catch (e) {
  skip(`citation.js is not installed (npm ci in tests/ris): ${e.message.split('\n')[0]}`);
}
const names = fs.readdirSync(corpus).filter((f) => f !== 'SOURCES.md').sort();
let count = 0;
const pubmed = [];
for (const name of names) {
  const file = path.join(corpus, name);
  if (!fs.statSync(file).isFile()) continue;
  count += check(name, [file]);
  if (/^PMID- /m.test(fs.readFileSync(file, 'latin1'))) pubmed.push(file);
}
// Merged searches: each export twice, so that every reference of the second copy
// is a duplicate left out.
if (pubmed.length > 0) check('merged', ['--unique', '-t', 'pubmed', '-o', '-', ...pubmed, ...pubmed]);
if (count === 0) fail('no reference read');
if (failures.length > 0) process.exit(1);
console.log(`ok: the RIS of ${names.length} samples (${count} references) read back by ` +
            'citation.js as the JSON Lines have them');
