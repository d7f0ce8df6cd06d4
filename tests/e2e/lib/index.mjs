export { APP_URL, launchApp, newHome, removeHome } from "./app.mjs";
export { Session, WebDriverError } from "./webdriver.mjs";
