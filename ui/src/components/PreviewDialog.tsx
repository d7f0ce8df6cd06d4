import type { ImageItem, PreviewSide } from "../types";
import { previewTitle } from "../logic/names";
import { sizeLine } from "../logic/sizes";
import { CrossIcon } from "./icons";

interface PreviewDialogProps {
  item: ImageItem;
  side: PreviewSide;
  onSide: (side: PreviewSide) => void;
  onClose: () => void;
}

// Shows one side of one image; an image that fails to load leaves the title and size line standing.
export function PreviewDialog({ item, side, onSide, onClose }: PreviewDialogProps) {
  const shown = side === "out" && item.out ? item.out : item.orig;
  const title = previewTitle(item.file.name, shown !== item.orig);
  const switchClass = (which: PreviewSide) => "preview-switch-btn" + (side === which ? " active" : "");
  return (
    <div className="preview-modal-overlay" onClick={onClose}>
      <div className="preview-modal-content" onClick={(e) => e.stopPropagation()}>
        <div className="preview-header">
          <div>
            <h3>{title}</h3>
            <span className="badge">{sizeLine(shown)}</span>
          </div>
          <div className="preview-switch">
            <button type="button" className={switchClass("orig")} onClick={() => onSide("orig")}>
              原始
            </button>
            <button type="button" className={switchClass("out")} disabled={!item.out} onClick={() => onSide("out")}>
              压缩后
            </button>
          </div>
          <button type="button" className="preview-close-btn" onClick={onClose}>
            <CrossIcon size={20} />
          </button>
        </div>
        <div className="preview-body">
          <img className="preview-image" src={shown.url} alt={title} />
        </div>
      </div>
    </div>
  );
}
