// Lints Python files with ruff's WebAssembly build, under the settings of a
// ruff.toml, and prints each finding as "path:row:column: CODE message":
//
//   node ruff_check.js --modules DIR --config ruff.toml FILE...
//
// DIR holds node_modules with @astral-sh/ruff-wasm-nodejs (scripts/install-lint.sh).
// The WebAssembly build reads no files itself: the settings come from the
// TOML file through the small reader below, which takes only what a ruff.toml
// of top-level keys and [tables] of strings, numbers, booleans and arrays of
// strings holds, and refuses anything else. Exit status 1 when anything was found.
'use strict';

const fs = require('fs');
const path = require('path');

function usage() {
  throw new Error('usage: ruff_check.js --modules DIR --config ruff.toml FILE...');
}

function options(argv) {
  const named = {files: []};
  for (let i = 2; i < argv.length; i++) {
    if (argv[i] === '--modules' || argv[i] === '--config') named[argv[i].slice(2)] = argv[++i];
    else named.files.push(argv[i]);
  }
  if (!named.modules || !named.config) usage();
  return named;
}

function tomlValue(text, where) {
  const value = text.trim();
  if (value === 'true' || value === 'false') return value === 'true';
  if (/^-?[0-9]+$/.test(value)) return Number(value);
  if (/^"[^"\\]*"$/.test(value)) return value.slice(1, -1);
  if (value.startsWith('[') && value.endsWith(']')) {
    const inner = value.slice(1, -1).trim().replace(/,$/, '');
    return inner === '' ? [] : inner.split(',').map((item) => tomlValue(item, where));
  }
  throw new Error(where + ': a value this reader does not take: ' + value);
}

function readToml(file) {
  const settings = {};
  let table = settings;
  let pending = null;  // a key whose array goes on over more lines
  fs.readFileSync(file, 'utf8').split('\n').forEach((raw, index) => {
    const where = file + ':' + (index + 1);
    const line = raw.replace(/(^|\s)#.*$/, '').trim();
    if (pending) {
      pending.text += ' ' + line;
      if (!line.endsWith(']')) return;
      table[pending.key] = tomlValue(pending.text, where);
      pending = null;
      return;
    }
    if (line === '') return;
    const header = /^\[([A-Za-z0-9_.-]+)\]$/.exec(line);
    if (header) {
      table = settings;
      for (const part of header[1].split('.')) table = table[part] = table[part] || {};
      return;
    }
    const pair = /^([A-Za-z0-9_-]+)\s*=\s*(.+)$/.exec(line);
    if (!pair) throw new Error(where + ': not a line this reader takes: ' + raw);
    if (pair[2].startsWith('[') && !pair[2].endsWith(']')) pending = {key: pair[1], text: pair[2]};
    else table[pair[1]] = tomlValue(pair[2], where);
  });
  if (pending) throw new Error(file + ': the array of ' + pending.key + ' does not end');
  return settings;
}

function main() {
  const settings = options(process.argv);
  const ruff = require(path.resolve(settings.modules, '@astral-sh/ruff-wasm-nodejs'));
  const workspace = new ruff.Workspace(readToml(settings.config), ruff.PositionEncoding.Utf16);
  let found = 0;
  for (const file of settings.files) {
    for (const finding of workspace.check(fs.readFileSync(file, 'utf8'))) {
      const at = finding.start_location;
      process.stdout.write(file + ':' + at.row + ':' + at.column + ': ' + (finding.code || 'error') + ' ' +
                           finding.message + '\n');
      found++;
    }
  }
  if (found) process.stdout.write('ruff: ' + found + ' finding(s) in ' + settings.files.length + ' files\n');
  process.exit(found ? 1 : 0);
}

try {
  main();
} catch (error) {
  process.stderr.write('ruff_check.js: ' + error.message + '\n');
  process.exit(2);
}
