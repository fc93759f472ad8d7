// The maker of the program, as the chrome and the About panel show it.
export const MAKER_NAME = "Brenvik";
export const MAKER_HOME_URL = "https://brenvik.example/";
export const MAKER_HOME_DOMAIN = "brenvik.example";
export const MAKER_CONTACT_EMAIL = "contact@brenvik.example";
export const PRODUCT_NAME = "Ostrada";
export const PRODUCT_VERSION = "v0.1.0";
