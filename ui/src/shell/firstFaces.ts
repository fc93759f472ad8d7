// The first layout waits for the faces of the first view: a face still
// loading is stood in for by the next family of its stack, and looking up the
// stacks' system families, mostly not installed, is slow. Served from the
// program, the faces load in a few milliseconds.

/** The faces the first view draws with: the core subsets of the sans and the mono face. */
export const FIRST_FACES = ['1em "Pretendard Variable"', '1em "JetBrains Mono Variable"'];

/** How long the page waits for them at most: a face that does not load leaves its stack to do the work. */
export const FIRST_FACES_WAIT_MS = 400;

/** Resolves once `fonts` has loaded the first faces, once one has failed, or after `waitMs`, whichever comes first. */
export function firstFacesLoaded(
  fonts: Pick<FontFaceSet, "load"> | undefined,
  waitMs = FIRST_FACES_WAIT_MS,
): Promise<void> {
  if (!fonts) return Promise.resolve();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const capped = new Promise<void>((r) => (timer = setTimeout(r, waitMs)));
  const loaded = Promise.all(FIRST_FACES.map((f) => fonts.load(f))).then(
    () => undefined,
    () => undefined,
  );
  return Promise.race([loaded, capped]).finally(() => clearTimeout(timer));
}
