'use strict';
// The benchmark's picture, as a small self-contained SVG: update throughput by piece size
// (grouped bars, one colour per series) and start-up to the load event end (one bar per
// program, the navigation's start marked on it).

const COLOURS = ['#1f6feb', '#8b949e', '#d97706', '#2da44e'];
const FONT = 'font-family="sans-serif" font-size="12"';

const escape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;')
  .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const fixed = (value) => (Math.round(value * 10) / 10).toString();

// A round upper end for an axis: 1, 2 or 5 times a power of ten, at least `value`.
function niceCeiling(value) {
  if (!(value > 0)) {
    return 1;
  }
  const power = 10 ** Math.floor(Math.log10(value));
  return [1, 2, 5, 10].map((m) => m * power).find((v) => v >= value);
}

// groups: [{label, values: [number|NaN per series]}]; series: names.
function groupedBars({x, y, width, height, title, unit, groups, series}) {
  const top = niceCeiling(Math.max(...groups.flatMap((g) => g.values).filter(Number.isFinite)));
  const plotTop = y + 28;
  const plotHeight = height - 28 - 40;
  const groupWidth = width / groups.length;
  const barWidth = Math.min(28, (groupWidth - 16) / series.length);
  const parts = [`<text x="${x}" y="${y + 14}" ${FONT} font-weight="bold">${escape(title)}</text>`];
  for (const fraction of [0, 0.25, 0.5, 0.75, 1]) {
    const ly = plotTop + plotHeight * (1 - fraction);
    parts.push(`<line x1="${x}" y1="${fixed(ly)}" x2="${x + width}" y2="${fixed(ly)}" ` +
               'stroke="#d0d7de" stroke-width="1"/>');
    parts.push(`<text x="${x - 6}" y="${fixed(ly + 4)}" ${FONT} text-anchor="end">` +
               `${fixed(top * fraction)}</text>`);
  }
  parts.push(`<text x="${x - 6}" y="${plotTop - 10}" ${FONT} text-anchor="end">` +
             `${escape(unit)}</text>`);
  groups.forEach((group, g) => {
    const left = x + g * groupWidth + (groupWidth - barWidth * series.length) / 2;
    group.values.forEach((value, s) => {
      if (!Number.isFinite(value)) {
        return;
      }
      const h = plotHeight * value / top;
      parts.push(`<rect x="${fixed(left + s * barWidth)}" y="${fixed(plotTop + plotHeight - h)}" ` +
                 `width="${fixed(barWidth - 2)}" height="${fixed(h)}" ` +
                 `fill="${COLOURS[s % COLOURS.length]}"><title>${escape(series[s])}, ` +
                 `${escape(group.label)}: ${fixed(value)} ${escape(unit)}</title></rect>`);
    });
    parts.push(`<text x="${fixed(x + (g + 0.5) * groupWidth)}" y="${plotTop + plotHeight + 16}" ` +
               `${FONT} text-anchor="middle">${escape(group.label)}</text>`);
  });
  return parts.join('\n');
}

// bars: [{label, value, mark}] in ms; `mark` (optional) is drawn as a tick on the bar.
function horizontalBars({x, y, width, title, unit, bars, markName}) {
  const top = niceCeiling(Math.max(...bars.map((b) => b.value).filter(Number.isFinite)));
  const labelWidth = 140;
  const plotLeft = x + labelWidth;
  const plotWidth = width - labelWidth - 60;
  const parts = [`<text x="${x}" y="${y + 14}" ${FONT} font-weight="bold">${escape(title)}</text>`];
  bars.forEach((bar, i) => {
    const by = y + 28 + i * 26;
    parts.push(`<text x="${plotLeft - 8}" y="${by + 13}" ${FONT} text-anchor="end">` +
               `${escape(bar.label)}</text>`);
    if (!Number.isFinite(bar.value)) {
      return;
    }
    const w = plotWidth * bar.value / top;
    parts.push(`<rect x="${plotLeft}" y="${by}" width="${fixed(w)}" height="18" ` +
               `fill="${COLOURS[i % COLOURS.length]}"><title>${escape(bar.label)}: ` +
               `${fixed(bar.value)} ${escape(unit)}</title></rect>`);
    if (Number.isFinite(bar.mark)) {
      const mx = plotLeft + plotWidth * bar.mark / top;
      parts.push(`<line x1="${fixed(mx)}" y1="${by - 2}" x2="${fixed(mx)}" y2="${by + 20}" ` +
                 'stroke="#1c2433" stroke-width="2"/>');
    }
    parts.push(`<text x="${fixed(plotLeft + w + 6)}" y="${by + 13}" ${FONT}>` +
               `${bar.value.toFixed(0)} ${escape(unit)}</text>`);
  });
  const axisY = y + 28 + bars.length * 26 + 4;
  parts.push(`<line x1="${plotLeft}" y1="${axisY}" x2="${plotLeft}" y2="${axisY + 14}" ` +
             'stroke="#1c2433" stroke-width="2"/>');
  parts.push(`<text x="${plotLeft + 8}" y="${axisY + 11}" ${FONT}>${escape(markName)}</text>`);
  parts.push(`<text x="${plotLeft}" y="${axisY + 30}" ${FONT} fill="#57606a">bars from 0 ` +
             `to ${top} ${escape(unit)} at full width</text>`);
  return parts.join('\n');
}

// throughput: {series: [names], groups: [{label, values}]}; startup: {bars, markName}.
function render({throughput, startup, caption}) {
  const width = 900;
  const height = 330;
  const body = [
    groupedBars({x: 60, y: 10, width: 440, height: 270, title: 'Update throughput by piece size',
                 unit: 'MiB/s', groups: throughput.groups, series: throughput.series}),
    // The legend sits under the bars, in one row.
    throughput.series.map((name, i) =>
      `<rect x="${60 + i * 200}" y="290" width="12" height="12" ` +
      `fill="${COLOURS[i % COLOURS.length]}"/>` +
      `<text x="${78 + i * 200}" y="300" ${FONT}>${escape(name)}</text>`).join('\n'),
    horizontalBars({x: 530, y: 10, width: 370, title: 'Start → load event end',
                    unit: 'ms', bars: startup.bars, markName: startup.markName}),
  ];
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" ` +
    `viewBox="0 0 ${width} ${height}">`,
    `<rect width="${width}" height="${height}" fill="white"/>`,
    `<g fill="#1c2433">`,
    ...body,
    `<text x="60" y="${height - 8}" font-family="sans-serif" font-size="11" fill="#57606a">` +
    `${escape(caption)}</text>`,
    '</g>', '</svg>', ''].join('\n');
}

module.exports = {render, niceCeiling};
