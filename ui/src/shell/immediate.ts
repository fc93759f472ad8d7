// Imported first by the start-up script: the view library's scheduler picks
// how it schedules its work when its module is first run.
import { installImmediate } from "../kit/turns";

installImmediate(window);
