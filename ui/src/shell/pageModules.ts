import type { ComponentType } from "react";
import { create } from "zustand";

/** Fetches the module of a page and hands back its component. */
export type PageLoader = () => Promise<ComponentType>;

export interface PageModuleStore {
  /** The pages whose modules are here, by name. */
  loaded: Record<string, ComponentType>;
  /** The fetches under way, by name: a second ask joins the first. */
  pending: Record<string, Promise<void>>;
  /** Fetches a page's module once; resolves at once when it is already here. */
  fetch: (name: string, load: PageLoader) => Promise<void>;
  /** Forgets every module (tests start from a page that has fetched none). */
  reset: () => void;
}

export const usePageModuleStore = create<PageModuleStore>()((set, get) => ({
  loaded: {},
  pending: {},
  fetch: (name, load) => {
    if (get().loaded[name]) return Promise.resolve();
    const under = get().pending[name];
    if (under) return under;
    const settled = ({ [name]: _, ...rest }: Record<string, Promise<void>>) => rest;
    const fetching = load().then(
      (page) => set((s) => ({ loaded: { ...s.loaded, [name]: page }, pending: settled(s.pending) })),
      (error: unknown) => {
        // Forgotten, so that a later showing tries again.
        set((s) => ({ pending: settled(s.pending) }));
        throw error;
      },
    );
    set((s) => ({ pending: { ...s.pending, [name]: fetching } }));
    return fetching;
  },
  reset: () => set({ loaded: {}, pending: {} }),
}));
