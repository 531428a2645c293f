'use strict';
// Reading the test runtime's records: calls by method, filters' request source kinds.

// Indexes of the calls to `method` (of `object`, when given).
function indexesOf(calls, method, object) {
  const found = [];
  calls.forEach((call, index) => {
    if (call.method === method && (!object || call.object === object)) {
      found.push(index);
    }
  });
  return found;
}

// The request source kinds of a filter as names, whatever form the record has: the SDK's bit
// mask (DOCUMENT 1, SHARED_WORKER 2, SERVICE_WORKER 4), a name or a list of names.
const KIND_BITS = {document: 1, shared_worker: 2, service_worker: 4};

function kindNames(kinds) {
  if (typeof kinds === 'number') {
    return Object.keys(KIND_BITS).filter((name) => kinds & KIND_BITS[name]);
  }
  const list = Array.isArray(kinds) ? kinds : String(kinds).split(/[|,\s]+/);
  const names = list.map((kind) => String(kind).toLowerCase()
    .replace(/^corewebview2_web_resource_request_source_kinds_/, ''))
    .filter(Boolean);
  return names.includes('all') ? Object.keys(KIND_BITS) : [...new Set(names)].sort();
}

// Whether the wildcard pattern of a filter ("*" for any run) matches `uri`.
function wildcardMatches(pattern, uri) {
  const expression = pattern.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&'))
    .join('.*');
  return new RegExp(`^${expression}$`, 'i').test(uri);
}

module.exports = {indexesOf, kindNames, wildcardMatches};
