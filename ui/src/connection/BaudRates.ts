/** The choices of every baud-rate select, the preset connection forms' included. */
export const BaudRates: readonly number[] = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600];
