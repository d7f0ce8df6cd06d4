// Texts that come from the account server (a nick name, an error) are shown cut: a server that
// sent a nick name of 10 MB would otherwise make the page draw it whole, in the header, the dialog
// and the status line.

/** How many characters of such a text the page shows. */
export const SHOWN_TEXT_LIMIT = 200;

/**
 * The text when it has at most `limit` characters, else its first `limit` followed by "…".
 * Characters are code points, so a pair of surrogates is never split; only the kept part is looked at.
 */
export function shownText(text: string, limit = SHOWN_TEXT_LIMIT): string {
  for (let at = 0, kept = 0; at < text.length; kept++) {
    if (kept === limit) return `${text.slice(0, at)}…`;
    at += (text.codePointAt(at) ?? 0) > 0xffff ? 2 : 1;
  }
  return text;
}
