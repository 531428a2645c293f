'use strict';
// Writes the base classes of the test runtime's COM objects from the SDK's WebView2.h: for each
// interface named, a class deriving from it that defines every method of it and of the
// interfaces it extends. A method the runtime does not implement answers E_NOTIMPL and is
// recorded. In a class marked `properties`, a get_X/put_X pair of a simple type keeps its value
// (in the class's PropertyTable); in one marked `events`, add_X/remove_X keep the handlers (in
// its EventTable).
//
// usage: node generate_stubs.js <WebView2.h> <output.hpp> <Interface[=properties+events]>...

const fs = require('node:fs');

// The enumerations the header defines: their values are kept as numbers.
const enums = new Set();

function parseInterfaces(header) {
  for (const [, name] of header.matchAll(/typedef\s+(?:\/\*[^*]*\*\/\s*)?enum\s+(\w+)/g)) {
    enums.add(name);
  }
  const interfaces = new Map();
  const block = /MIDL_INTERFACE\("[^"]*"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:([\s\S]*?)\n\s*\};/g;
  for (const match of header.matchAll(block)) {
    const [, name, base, body] = match;
    const methods = [];
    const method = /virtual\s+(?:\/\*[^*]*\*\/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([\s\S]*?)\)\s*=\s*0;/g;
    for (const [, methodName, rawParameters] of body.matchAll(method)) {
      const text = rawParameters.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/\s+/g, ' ').trim();
      const parameters = text === '' || text === 'void' ? [] : text.split(',').map((part) => {
        const piece = part.trim().match(/^(.*?)(\w+)$/);
        if (!piece) {
          throw new Error(`cannot read parameter "${part}" of ${name}::${methodName}`);
        }
        return {type: piece[1].replace(/\s+\*/g, '*').trim(), name: piece[2]};
      });
      methods.push({name: methodName, parameters});
    }
    interfaces.set(name, {name, base, methods});
  }
  return interfaces;
}

// The interface's chain, the oldest first, without IUnknown.
function chain(interfaces, name) {
  const list = [];
  for (let at = name; at && at !== 'IUnknown'; at = interfaces.get(at)?.base) {
    const found = interfaces.get(at);
    if (!found) {
      throw new Error(`WebView2.h has no interface ${at}`);
    }
    list.unshift(found);
  }
  return list;
}

// How a property of this type is kept as JSON, or null when it is not kept.
function propertyKind(type) {
  if (type === 'BOOL') return 'bool';
  if (type === 'LPCWSTR' || type === 'LPWSTR') return 'text';
  if (type === 'double') return 'number';
  if (/^(INT32|UINT32|INT64|UINT64|UINT|INT)$/.test(type) || enums.has(type)) return 'integer';
  return null;
}

function propertyPair(owner, method) {
  const match = method.name.match(/^(get|put)_(\w+)$/);
  if (!match || method.parameters.length !== 1) {
    return null;
  }
  const [, direction, property] = match;
  const type = method.parameters[0].type;
  const valueType = direction === 'get' ? type.replace(/\*$/, '') : type;
  if (direction === 'get' && !type.endsWith('*')) {
    return null;
  }
  const kind = propertyKind(valueType);
  if (!kind) {
    return null;
  }
  const other = owner.methods.find((m) => m.name === `${direction === 'get' ? 'put' : 'get'}_${property}`);
  if (!other && direction === 'put') {
    return null;  // a setter without a getter is not a property to keep
  }
  return {direction, property, valueType, kind};
}

function isEvent(method) {
  const [first, second] = method.parameters;
  if (/^add_\w+$/.test(method.name)) {
    return method.parameters.length === 2 && first.type.endsWith('*') &&
           second.type === 'EventRegistrationToken*';
  }
  return /^remove_\w+$/.test(method.name) && method.parameters.length === 1 &&
         first.type === 'EventRegistrationToken';
}

function methodText(owner, method, {properties, events}) {
  const parameters = method.parameters.map((p) => `${p.type} ${p.name}`).join(', ');
  const pair = properties ? propertyPair(owner, method) : null;
  const lines = [`  HRESULT STDMETHODCALLTYPE ${method.name}(${parameters}) override {`];
  if (events && isEvent(method)) {
    const event = method.name.slice(method.name.indexOf('_') + 1);
    const [first, second] = method.parameters;
    lines.push(method.name.startsWith('add_') ?
      `    return events().add("${owner.name}", "${event}", ${first.name}, ${second.name});` :
      `    return events().remove("${owner.name}", "${event}", ${first.name});`);
  } else if (pair && pair.direction === 'put') {
    const value = {
      bool: `nlohmann::json(${method.parameters[0].name} != FALSE)`,
      text: `nlohmann::json(utf8_or_empty(${method.parameters[0].name}))`,
      number: `nlohmann::json(${method.parameters[0].name})`,
      integer: `nlohmann::json(static_cast<long long>(${method.parameters[0].name}))`,
    }[pair.kind];
    lines.push(`    return properties().put("${owner.name}", "${pair.property}", ${value});`);
  } else if (pair) {
    const out = method.parameters[0].name;
    lines.push(`    if (!${out}) {`, '      return E_POINTER;', '    }');
    lines.push(`    const nlohmann::json kept = properties().get("${owner.name}", "${pair.property}");`);
    lines.push({
      bool: `    *${out} = kept.is_boolean() && kept.get<bool>() ? TRUE : FALSE;\n    return S_OK;`,
      text: `    return co_task_copy(wide_text(kept.is_string() ? kept.get<std::string>() : std::string()), ${out});`,
      number: `    *${out} = kept.is_number() ? kept.get<double>() : 0.0;\n    return S_OK;`,
      integer: `    *${out} = static_cast<${pair.valueType}>(kept.is_number() ? kept.get<long long>() : 0);\n    return S_OK;`,
    }[pair.kind]);
  } else {
    for (const p of method.parameters) {
      lines.push(`    (void)${p.name};`);
    }
    lines.push(`    return not_implemented("${owner.name}", "${method.name}");`);
  }
  lines.push('  }');
  return lines.join('\n');
}

function classText(interfaces, name, modes) {
  const lines = [`class ${name}_stubs : public ${name} {`, ' protected:'];
  if (modes.properties) {
    lines.push('  virtual PropertyTable& properties() = 0;');
  }
  if (modes.events) {
    lines.push('  virtual EventTable& events() = 0;');
  }
  lines.push(' public:');
  for (const owner of chain(interfaces, name)) {
    lines.push(`  // ${owner.name}`);
    for (const method of owner.methods) {
      lines.push(methodText(owner, method, modes));
    }
  }
  lines.push('};', '');
  return lines.join('\n');
}

function main() {
  const [headerPath, outputPath, ...wanted] = process.argv.slice(2);
  if (!headerPath || !outputPath || wanted.length === 0) {
    throw new Error('usage: node generate_stubs.js <WebView2.h> <output.hpp> <Interface[=properties]>...');
  }
  const interfaces = parseInterfaces(fs.readFileSync(headerPath, 'utf8'));
  const parts = [
    '#pragma once',
    '// Made by generate_stubs.js from WebView2.h when the runtime is built; not to be edited.',
    '',
    '#include <WebView2.h>',
    '',
    '#include <nlohmann/json.hpp>',
    '',
    '#include "stub_support.hpp"',
    '',
    'namespace velmo::test_runtime {',
    '',
  ];
  for (const entry of wanted) {
    const [name, mode = ''] = entry.split('=');
    const modes = {properties: false, events: false};
    for (const word of mode.split('+').filter(Boolean)) {
      if (!(word in modes)) {
        throw new Error(`unknown mode ${word} for ${name}`);
      }
      modes[word] = true;
    }
    parts.push(classText(interfaces, name, modes));
  }
  parts.push('}  // namespace velmo::test_runtime', '');
  const text = parts.join('\n');
  // Rewritten only when different, so that an unchanged header rebuilds nothing.
  if (!fs.existsSync(outputPath) || fs.readFileSync(outputPath, 'utf8') !== text) {
    fs.writeFileSync(outputPath, text);
  }
}

main();
