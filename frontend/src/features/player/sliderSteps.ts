// How far one arrow key moves the seek and volume sliders (desktop and phone).
export const seekKeyStepSeconds = 5;
export const volumeKeyStep = 0.05;
