export * from './menuTypes';
export * from './menuBuilder';
export * from './placement';
export { ContextMenu } from './ContextMenu';
export { useContextMenu } from './useContextMenu';
