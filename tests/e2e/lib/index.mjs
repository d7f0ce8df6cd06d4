export { APP_URL, launchApp, newHome, programEnvironment, removeHome } from "./app.mjs";
export { Session, WebDriverError } from "./webdriver.mjs";
export { CALL } from "./channel_call.mjs";
export { linkOpenerPath, serveRemotePage } from "./stand_ins.mjs";
