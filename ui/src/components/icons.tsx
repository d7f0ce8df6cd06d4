// Line icons on a 24-unit grid in the current text colour, and two filled emblems for the modes.
import type { ReactNode } from "react";

interface IconProps {
  size?: number;
}

function LineIcon({ size = 16, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function UploadIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M12 15V4" />
      <path d="M7.5 8.5 12 4l4.5 4.5" />
      <path d="M4 14v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4" />
    </LineIcon>
  );
}

export function FolderIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
    </LineIcon>
  );
}

export function EyeIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
    </LineIcon>
  );
}

export function CrossIcon(props: IconProps) {
  return (
    <LineIcon {...props}>
      <path d="M6 6l12 12" />
      <path d="M18 6 6 18" />
    </LineIcon>
  );
}

export function SmartModeEmblem() {
  return (
    <svg width={24} height={24} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path d="M2.2 9.5C2.9 6.4 4.6 4 7 2.6l.8 1.2C5.9 5 4.5 7 4 9.8z" />
      <path d="M21.8 14.5c-.7 3.1-2.4 5.5-4.8 6.9l-.8-1.2c1.9-1.2 3.3-3.2 3.8-6z" />
      <path
        fillRule="evenodd"
        d="M8 5h6l4 4v9a1.5 1.5 0 0 1-1.5 1.5h-8.5A1.5 1.5 0 0 1 6.5 18V6.5A1.5 1.5 0 0 1 8 5zm1.5 6h5v1.4h-5zm0 2.8h5v1.4h-5zm0-5.6h3v1.4h-3z"
      />
    </svg>
  );
}

export function ManualModeEmblem() {
  return (
    <svg width={24} height={24} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path
        fillRule="evenodd"
        d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2.2a7.8 7.8 0 1 0 0 15.6 7.8 7.8 0 0 0 0-15.6z"
      />
      <path d="M15.9 6.7l1.4 1.4-3.6 4.4a2 2 0 1 1-1.6-1.3z" />
      <circle cx="12" cy="12" r="1.1" />
    </svg>
  );
}
