// The named icon set: Twemoji artwork (CC-BY 4.0) from @twemoji/svg, bundled into the build.
// Vite turns each import into an emitted file or a data URI, so nothing is fetched at run time.

import svg_back from '@twemoji/svg/25c0.svg?url';
import svg_bell from '@twemoji/svg/1f514.svg?url';
import svg_book from '@twemoji/svg/1f4da.svg?url';
import svg_brain from '@twemoji/svg/1f9e0.svg?url';
import svg_building_construction from '@twemoji/svg/1f3d7.svg?url';
import svg_calendar from '@twemoji/svg/1f4c5.svg?url';
import svg_chart from '@twemoji/svg/1f4ca.svg?url';
import svg_check from '@twemoji/svg/2714.svg?url';
import svg_clipboard from '@twemoji/svg/1f4cb.svg?url';
import svg_clock from '@twemoji/svg/1f550.svg?url';
import svg_cloud from '@twemoji/svg/2601.svg?url';
import svg_computer from '@twemoji/svg/1f4bb.svg?url';
import svg_cross_mark from '@twemoji/svg/274c.svg?url';
import svg_crown from '@twemoji/svg/1f451.svg?url';
import svg_dna from '@twemoji/svg/1f9ec.svg?url';
import svg_down from '@twemoji/svg/1f53d.svg?url';
import svg_download from '@twemoji/svg/1f4e5.svg?url';
import svg_electric_plug from '@twemoji/svg/1f50c.svg?url';
import svg_envelope from '@twemoji/svg/2709.svg?url';
import svg_fire from '@twemoji/svg/1f525.svg?url';
import svg_folder from '@twemoji/svg/1f4c1.svg?url';
import svg_forward from '@twemoji/svg/25b6.svg?url';
import svg_gear from '@twemoji/svg/2699.svg?url';
import svg_globe from '@twemoji/svg/1f310.svg?url';
import svg_green_circle from '@twemoji/svg/1f7e2.svg?url';
import svg_hourglass from '@twemoji/svg/231b.svg?url';
import svg_information from '@twemoji/svg/2139.svg?url';
import svg_key from '@twemoji/svg/1f511.svg?url';
import svg_light from '@twemoji/svg/1f4a1.svg?url';
import svg_lightning from '@twemoji/svg/26a1.svg?url';
import svg_link from '@twemoji/svg/1f517.svg?url';
import svg_lock from '@twemoji/svg/1f512.svg?url';
import svg_mag from '@twemoji/svg/1f50d.svg?url';
import svg_memo from '@twemoji/svg/1f4dd.svg?url';
import svg_minus from '@twemoji/svg/2796.svg?url';
import svg_moon from '@twemoji/svg/1f319.svg?url';
import svg_office from '@twemoji/svg/1f3e2.svg?url';
import svg_page from '@twemoji/svg/1f4c4.svg?url';
import svg_pencil from '@twemoji/svg/270f.svg?url';
import svg_play from '@twemoji/svg/25b6.svg?url';
import svg_plus from '@twemoji/svg/2795.svg?url';
import svg_red_circle from '@twemoji/svg/1f534.svg?url';
import svg_robot from '@twemoji/svg/1f916.svg?url';
import svg_rocket from '@twemoji/svg/1f680.svg?url';
import svg_shield from '@twemoji/svg/1f6e1.svg?url';
import svg_sparkles from '@twemoji/svg/2728.svg?url';
import svg_speech_balloon from '@twemoji/svg/1f4ac.svg?url';
import svg_star from '@twemoji/svg/2b50.svg?url';
import svg_stop from '@twemoji/svg/23f9.svg?url';
import svg_sun from '@twemoji/svg/2600.svg?url';
import svg_tada from '@twemoji/svg/1f389.svg?url';
import svg_target from '@twemoji/svg/1f3af.svg?url';
import svg_trash from '@twemoji/svg/1f5d1.svg?url';
import svg_unlock from '@twemoji/svg/1f513.svg?url';
import svg_up from '@twemoji/svg/1f53c.svg?url';
import svg_upload from '@twemoji/svg/1f4e4.svg?url';
import svg_user from '@twemoji/svg/1f464.svg?url';
import svg_warning from '@twemoji/svg/26a0.svg?url';
import svg_whale from '@twemoji/svg/1f433.svg?url';
import svg_white_check_mark from '@twemoji/svg/2705.svg?url';
import svg_x from '@twemoji/svg/274e.svg?url';
import svg_yellow_circle from '@twemoji/svg/1f7e1.svg?url';

export interface IconEntry {
  src: string;
  /** The emoji as text, drawn when the picture is unavailable; absent for "x". */
  fallback?: string;
}

export const ICONS: Record<string, IconEntry> = {
  back: { src: svg_back, fallback: '◀️' },
  bell: { src: svg_bell, fallback: '🔔' },
  book: { src: svg_book, fallback: '📚' },
  brain: { src: svg_brain, fallback: '🧠' },
  building_construction: { src: svg_building_construction, fallback: '🏗️' },
  calendar: { src: svg_calendar, fallback: '📅' },
  chart: { src: svg_chart, fallback: '📊' },
  check: { src: svg_check, fallback: '✔️' },
  clipboard: { src: svg_clipboard, fallback: '📋' },
  clock: { src: svg_clock, fallback: '🕐' },
  cloud: { src: svg_cloud, fallback: '☁️' },
  computer: { src: svg_computer, fallback: '💻' },
  cross_mark: { src: svg_cross_mark, fallback: '❌' },
  crown: { src: svg_crown, fallback: '👑' },
  dna: { src: svg_dna, fallback: '🧬' },
  down: { src: svg_down, fallback: '🔽' },
  download: { src: svg_download, fallback: '📥' },
  electric_plug: { src: svg_electric_plug, fallback: '🔌' },
  envelope: { src: svg_envelope, fallback: '✉️' },
  fire: { src: svg_fire, fallback: '🔥' },
  folder: { src: svg_folder, fallback: '📁' },
  forward: { src: svg_forward, fallback: '▶️' },
  gear: { src: svg_gear, fallback: '⚙️' },
  globe: { src: svg_globe, fallback: '🌐' },
  green_circle: { src: svg_green_circle, fallback: '🟢' },
  hourglass: { src: svg_hourglass, fallback: '🕰️' },
  information: { src: svg_information, fallback: 'ℹ️' },
  key: { src: svg_key, fallback: '🔑' },
  light: { src: svg_light, fallback: '💡' },
  lightning: { src: svg_lightning, fallback: '⚡' },
  link: { src: svg_link, fallback: '🔗' },
  lock: { src: svg_lock, fallback: '🔒' },
  mag: { src: svg_mag, fallback: '🔍' },
  memo: { src: svg_memo, fallback: '📝' },
  minus: { src: svg_minus, fallback: '➖' },
  moon: { src: svg_moon, fallback: '🌙' },
  office: { src: svg_office, fallback: '🏢' },
  page: { src: svg_page, fallback: '📄' },
  pencil: { src: svg_pencil, fallback: '✏️' },
  play: { src: svg_play, fallback: '▶️' },
  plus: { src: svg_plus, fallback: '➕' },
  red_circle: { src: svg_red_circle, fallback: '🔴' },
  robot: { src: svg_robot, fallback: '🤖' },
  rocket: { src: svg_rocket, fallback: '🚀' },
  shield: { src: svg_shield, fallback: '🛡️' },
  sparkles: { src: svg_sparkles, fallback: '✨' },
  speech_balloon: { src: svg_speech_balloon, fallback: '💬' },
  star: { src: svg_star, fallback: '⭐' },
  stop: { src: svg_stop, fallback: '⏹️' },
  sun: { src: svg_sun, fallback: '☀️' },
  tada: { src: svg_tada, fallback: '🎉' },
  target: { src: svg_target, fallback: '🎯' },
  trash: { src: svg_trash, fallback: '🗑️' },
  unlock: { src: svg_unlock, fallback: '🔓' },
  up: { src: svg_up, fallback: '🔼' },
  upload: { src: svg_upload, fallback: '📤' },
  user: { src: svg_user, fallback: '👤' },
  warning: { src: svg_warning, fallback: '⚠️' },
  whale: { src: svg_whale, fallback: '🐳' },
  white_check_mark: { src: svg_white_check_mark, fallback: '✅' },
  x: { src: svg_x },
  yellow_circle: { src: svg_yellow_circle, fallback: '🟡' },
};

export const ICON_NAMES = Object.keys(ICONS);

export type IconSize = 'sm' | 'md' | 'lg' | 'xl';

export const ICON_SIZES: Record<IconSize, number> = { sm: 14, md: 18, lg: 24, xl: 32 };

/** The emoji text of a name outside the picture set, or the replacement character. */
export const REPLACEMENT_CHARACTER = '\uFFFD';

const BY_EMOJI = new Map<string, string>();
for (const [name, entry] of Object.entries(ICONS)) {
  if (entry.fallback && !BY_EMOJI.has(strip(entry.fallback))) BY_EMOJI.set(strip(entry.fallback), name);
}
function strip(text: string): string {
  return text.replace(/\uFE0F/g, '');
}

/** The icon-set name drawing this emoji (roster and task icons are stored as emoji), if any. */
export function iconNameForEmoji(emoji: string): string | undefined {
  return BY_EMOJI.get(strip(emoji));
}
