/// <reference types="vite/client" />

/** The placeholder-photo service's base address, fixed at build time. */
declare const __PHOTO_BASE__: string;
