export const lazyLoaded = "lazy module loaded";
