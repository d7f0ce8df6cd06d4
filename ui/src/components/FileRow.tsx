import type { ImageItem } from "../types";
import { sizeLine } from "../logic/sizes";
import { CrossIcon, EyeIcon } from "./icons";

interface FileRowProps {
  item: ImageItem;
  onPreview: (item: ImageItem) => void;
  onRemove: (id: string) => void;
}

// Clicks on a row stop here, so they never open the picker of the zone around it.
// The thumbnail is the whole source image: the engine fetches and decodes it only once the row
// nears the list's visible part, and off the page's thread, so a long list of large photos neither
// holds every decoded photo nor freezes while its rows appear. `loading` must reach the element
// before `src`, or the load has already started when the element learns it may wait.
export function FileRow({ item, onPreview, onRemove }: FileRowProps) {
  return (
    <div className="file-item" role="listitem" onClick={(e) => e.stopPropagation()}>
      <img loading="lazy" decoding="async" src={item.orig.url} width={62} height={62} alt="" />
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
}
