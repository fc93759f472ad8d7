// The window shell's page script moves the window on a left press directly on
// an element carrying this attribute (not on the text or buttons inside it),
// and maximizes or restores it on a double press there.
export const DRAG_REGION_ATTRIBUTE = "data-ostrada-drag-region";
