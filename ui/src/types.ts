// Records shared by the main view and its flows.

export interface ImageMeta {
  url: string;
  sizeKb: number;
  w: number;
  h: number;
}

export interface ImageItem {
  id: string;
  file: File;
  orig: ImageMeta;
  outBlob?: Blob;
  out?: ImageMeta;
}

export type OutputFormat = "jpg" | "png" | "origin";
export type QualityLevel = "best" | "high" | "medium" | "low";
export type PreviewSide = "orig" | "out";

export interface UserAuthState {
  uid: string;
  token: string;
  nickName: string;
}

export interface Notice {
  kind: "info" | "warning" | "error";
  message: string;
}

export interface Conflict {
  files: string[];
}

export type ConflictAnswer = "cancel" | "rename" | "overwrite";
