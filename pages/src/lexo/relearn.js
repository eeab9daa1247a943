// The order of one study session. A card the learner did not know comes back a few cards
// later, again and again, until it is recalled; every answer is still a record of its own.
// Undo takes back exactly what the last answer did to the order.

// Cards asked in between before a missed card returns; with fewer left it goes to the end.
export const RELEARN_GAP = 3;

export class SessionQueue {
  // relearn: whether missed cards are asked again in this session.
  constructor(rows, relearn) {
    this.items = rows.slice();
    this.pos = 0;
    this.relearn = relearn;
    this.answers = [];
  }

  get total() {
    return this.items.length;
  }

  done() {
    return this.pos >= this.items.length;
  }

  current() {
    return this.items[this.pos];
  }

  // missed: the grade means the card was not known (忘れてた, 初めて出会った); uid: the
  // identity of the record the answer made, by which it is taken back.
  answer(result, missed, uid) {
    const card = this.current();
    let inserted = -1;
    if (missed && this.relearn) {
      inserted = Math.min(this.items.length, this.pos + 1 + RELEARN_GAP);
      this.items.splice(inserted, 0, card);
    }
    this.answers.push({ pos: this.pos, card, result, inserted, uid });
    this.pos += 1;
  }

  // The last answer, with its card back in front; null when there is none.
  undo() {
    const last = this.answers.pop();
    if (!last) return null;
    if (last.inserted >= 0) this.items.splice(last.inserted, 1);
    this.pos = last.pos;
    return last;
  }

  // Each card the learner missed at least once, once, in the order first missed.
  missed(isMiss) {
    const seen = new Map();
    for (const a of this.answers) {
      if (isMiss(a.result) && !seen.has(a.card.id)) seen.set(a.card.id, a.card);
    }
    return [...seen.values()];
  }
}
