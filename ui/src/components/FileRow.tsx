import { memo, useRef, type RefObject } from "react";
import type { ImageItem } from "../types";
import { sizeLine } from "../logic/sizes";
import { CrossIcon, EyeIcon } from "./icons";
import { useNearView } from "./nearView";

interface FileRowProps {
  item: ImageItem;
  list: RefObject<HTMLDivElement>;
  onPreview: (item: ImageItem) => void;
  onRemove: (id: string) => void;
}

// Clicks on a row stop here, so they never open the picker of the zone around it.
// The thumbnail is the whole source image, which the engine decodes at full size whatever size
// it is drawn at. It loads only once the row nears the list's visible part (and may be decoded off
// the page's thread), and a row far from it lets go of its source, so the engine can drop that
// decoded photo: a list of 200 photos of 4K neither decodes them all while its rows appear nor
// holds them all decoded once scrolled through. `loading` must reach the element before `src`, or
// the load has already started when it learns it may wait.
// A row renders again only when its props change: the start and the end of a run leave every row
// whose item stays the same alone, and a list of hundreds is not redrawn row by row.
export const FileRow = memo(function FileRow({ item, list, onPreview, onRemove }: FileRowProps) {
  const row = useRef<HTMLDivElement>(null);
  const near = useNearView(list, row);
  return (
    <div ref={row} className="file-item" role="listitem" onClick={(e) => e.stopPropagation()}>
      <img loading="lazy" decoding="async" src={near ? item.orig.url : undefined} width={62} height={62} alt="" />
      <div className="file-meta">
        <div>{item.file.name}</div>
        <span className="badge">{sizeLine(item.orig)}</span>
        <span className="badge">{item.out ? `压缩后 ${sizeLine(item.out)}` : "待压缩"}</span>
      </div>
      <div className="file-actions">
        <button
          type="button"
          className="preview-btn"
          title="预览原始图片"
          onClick={(e) => {
            e.stopPropagation();
            onPreview(item);
          }}
        >
          <EyeIcon />
        </button>
        <button
          type="button"
          className="preview-btn"
          title="删除图片"
          onClick={(e) => {
            e.stopPropagation();
            onRemove(item.id);
          }}
        >
          <CrossIcon />
        </button>
      </div>
    </div>
  );
});
