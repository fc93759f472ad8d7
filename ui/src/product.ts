// The maker of the program, as the chrome and the About panel show it.
export const MAKER_NAME = "Brenvik";
export const MAKER_HOME_URL = "https://brenvik.example/";
export const MAKER_HOME_DOMAIN = "brenvik.example";
export const MAKER_CONTACT_EMAIL = "contact@brenvik.example";
export const PRODUCT_NAME = "Ostrada";
// The project's version, put in when the page is built (projectVersion.ts).
declare const __OSTRADA_VERSION__: string;
export const PRODUCT_VERSION = `v${__OSTRADA_VERSION__}`;
