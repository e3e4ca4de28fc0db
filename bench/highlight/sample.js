// A tiny store with subscribers, undo, and persistence in localStorage.
import { debounce } from "./util.js";

const STORAGE_KEY = "todo-store";
const MAX_UNDO = 50;

export class Store {
  #state;
  #listeners = new Set();
  #history = [];

  constructor(initial = { items: [], filter: "all" }) {
    const saved = globalThis.localStorage?.getItem(STORAGE_KEY);
    this.#state = saved ? JSON.parse(saved) : initial;
    this.save = debounce(() => this.#persist(), 250);
  }

  get state() {
    return this.#state;
  }

  subscribe(fn) {
    this.#listeners.add(fn);
    return () => this.#listeners.delete(fn);
  }

  dispatch(action) {
    this.#history.push(this.#state);
    if (this.#history.length > MAX_UNDO) this.#history.shift();
    this.#state = reduce(this.#state, action);
    for (const fn of this.#listeners) fn(this.#state, action);
    this.save();
  }

  undo() {
    const previous = this.#history.pop();
    if (previous !== undefined) {
      this.#state = previous;
      this.#listeners.forEach((fn) => fn(previous, { type: "undo" }));
    }
  }

  #persist() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(this.#state));
    } catch (err) {
      console.warn(`could not save: ${err.message}`);
    }
  }
}

function reduce(state, { type, ...payload }) {
  switch (type) {
    case "add":
      return { ...state, items: [...state.items, { id: Date.now(), text: payload.text, done: false }] };
    case "toggle":
      return {
        ...state,
        items: state.items.map((it) => (it.id === payload.id ? { ...it, done: !it.done } : it)),
      };
    case "filter":
      return { ...state, filter: payload.filter ?? "all" };
    default:
      return state;
  }
}

export const visible = ({ items, filter }) =>
  items.filter((it) => filter === "all" || (filter === "done") === it.done);
