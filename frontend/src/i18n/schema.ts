// The keys of every text table and the arguments each text takes, in the order
// callers pass them. A name in braces in a text is filled from the argument of
// that name. An argument starting with "#" is a count that picks the singular
// form when it is exactly 1: "#count" only picks the form, "#n" also fills {n}
// with the plain digits.

export const schema = {
  common: {
    language: [],
  },
  boot: {
    loading: [],
  },
  topbar: {
    back: [],
    logout: [],
    lookupFailed: ["error"],
    deletingCredentials: [],
  },
  band: {
    selfTitle: [],
    photosets: ["n"],
    refreshPhotosets: [],
    refreshAlbums: [],
    userMetaAfter: ["n"],
    searchMeta: ["n"],
    usable: [],
    allRights: [],
    loadFailed: ["error"],
    searching: [],
    loadingUser: ["name"],
    thisUser: [],
  },
  resume: {
    title: [],
    subPhotos: ["n"],
    subPhotosets: ["#count", "n"],
    dismiss: [],
    resume: [],
  },
  gallery: {
    emptyPhotos: [],
    emptyPhotosets: [],
    showing: ["n"],
    showingOf: ["n", "total"],
    loadMore: [],
    loading: [],
    untitled: [],
    tileCount: ["#count", "n"],
    tileVideos: ["#n"],
    tileVirtual: [],
  },
  search: {
    photos: [],
    people: [],
    placeholderPeople: [],
    placeholderPhotos: [],
    searchTitle: [],
    recentPeople: [],
    recentSearches: [],
    searchLabel: ["query"],
  },
  login: {
    title: [],
    sub: [],
    waiting: [],
    cta: [],
    browserNote: [],
    features: [],
  },
  consent: {
    title: [],
    sub: [],
    point1: [],
    point2: [],
    linkTerms: [],
    linkPrivacy: [],
    linkCopyright: [],
    checkbox: [],
    quit: [],
    agree: [],
  },
  download: {
    chooseFolder: [],
    noFolder: [],
    selectFolder: [],
    selectedItems: [],
    selectPhotosHint: [],
    selectPhotosetsHint: [],
    selectAll: [],
    clear: [],
    size: [],
    runBackup: [],
    runBackupPhotos: ["#count", "n"],
    runBackupItems: ["n"],
    paused: [],
    preparing: [],
    backingUp: [],
    savedOf: ["done", "total"],
    checkingLinks: ["prepared", "total"],
    resume: [],
    pause: [],
    cancel: [],
    revealIn: ["manager"],
    doneFinishedErrors: [],
    doneFinishedError: [],
    doneBackedUpPhotos: ["n"],
    doneBackedUpItems: ["n"],
    doneSkipped: ["n"],
    tryAgain: [],
    tryAgainTitle: [],
    done: [],
    reasonRateLimited: [],
    reasonNoSize: [],
    reasonNetwork: ["detail"],
    flickrSearch: [],
    ownerFlickrSearch: ["owner"],
    setsPhotos: ["#count", "n"],
    setsPhotosets: ["#count", "n"],
    reviewTitle: [],
    colPhotoset: [],
    colAlreadySaved: [],
    allAlreadySaved: ["n"],
    someAlreadySaved: ["n"],
    allNew: [],
    photosUnit: ["#count", "n"],
    cancelBtn: [],
    startBackup: [],
  },
  updater: {
    available: [],
    installedTitle: [],
    portableBody: ["version"],
    downloadLabel: [],
    laterLabel: [],
    updateBody: ["version", "notes"],
    updateNowLabel: [],
    installedBody: [],
  },
} as const;

type Schema = typeof schema;
export type Section = keyof Schema;

/** A text with a singular and a plural form. */
export interface Plural {
  one: string;
  other: string;
}

type ArgType<A> = A extends `#${string}` ? number : string;
type TextOf<Args> = Args extends readonly []
  ? string
  : Args extends readonly string[]
    ? (...args: { -readonly [I in keyof Args]: ArgType<Args[I]> }) => string
    : never;
type RawOf<Args> = Args extends readonly [`#${string}`, ...string[]] ? string | Plural : string;

/** A language's table as written: texts, and two forms where a count picks one. */
export type RawTable = { [S in Section]: { [K in keyof Schema[S]]: RawOf<Schema[S][K]> } };

/** A language's table as screens use it: fixed texts, and functions for the rest. */
export type Texts = { [S in Section]: { [K in keyof Schema[S]]: TextOf<Schema[S][K]> } };

/** The placeholder names in a text, in the order they appear. */
export function placeholders(text: string): string[] {
  return [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
}

function fill(text: string, values: Record<string, string>): string {
  // One pass, so a filled value that itself holds braces is never expanded.
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? values[name] : whole));
}

function compileEntry(raw: string | Plural, args: readonly string[]): unknown {
  if (args.length === 0) return raw;
  return (...given: unknown[]) => {
    const values: Record<string, string> = {};
    let count: number | undefined;
    args.forEach((arg, i) => {
      if (arg.startsWith("#")) {
        count = Number(given[i]);
        if (arg !== "#count") values[arg.slice(1)] = String(given[i]);
      } else {
        values[arg] = String(given[i]);
      }
    });
    const text = typeof raw === "string" ? raw : count === 1 ? raw.one : raw.other;
    return fill(text, values);
  };
}

export function compile(raw: RawTable): Texts {
  const out: Record<string, Record<string, unknown>> = {};
  for (const section of Object.keys(schema) as Section[]) {
    const keys = schema[section] as Record<string, readonly string[]>;
    const rawSection = raw[section] as Record<string, string | Plural>;
    out[section] = {};
    for (const key of Object.keys(keys)) {
      out[section][key] = compileEntry(rawSection[key], keys[key]);
    }
  }
  return out as Texts;
}
