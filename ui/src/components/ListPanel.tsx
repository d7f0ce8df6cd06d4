import { useRef, type ChangeEvent, type RefObject } from "react";
import type { ImageItem } from "../types";
import type { DropZoneHandlers } from "../intake/dropZone";
import { FileRow } from "./FileRow";
import { UploadIcon } from "./icons";

interface ListPanelProps {
  width: number;
  images: ImageItem[];
  compressedCount: number;
  dragActive: boolean;
  fileInputRef: RefObject<HTMLInputElement>;
  zoneHandlers: DropZoneHandlers;
  onOpenPicker: () => void;
  onPickerChange: (e: ChangeEvent<HTMLInputElement>) => void;
  onClear: () => void;
  onPreview: (item: ImageItem) => void;
  onRemove: (id: string) => void;
}

export function ListPanel(props: ListPanelProps) {
  const { images, fileInputRef, zoneHandlers } = props;
  const list = useRef<HTMLDivElement>(null);
  return (
    <div className="panel list-panel" style={{ width: props.width }}>
      <div className="list-header">
        <h3>待压缩图片</h3>
        <div className="row list-actions">
          <span className="badge">
            共 {images.length} 张，已压缩 {props.compressedCount} 张
          </span>
          <button type="button" className="btn" onClick={props.onOpenPicker}>
            <UploadIcon />
            添加图片
          </button>
          <button type="button" className="btn" disabled={images.length === 0} onClick={props.onClear}>
            清空图片
          </button>
        </div>
      </div>
      <div
        className={props.dragActive ? "dropzone dragging" : "dropzone"}
        onClick={props.onOpenPicker}
        onDragEnter={zoneHandlers.onDragEnter}
        onDragOver={zoneHandlers.onDragOver}
        onDragLeave={zoneHandlers.onDragLeave}
        onDrop={zoneHandlers.onDrop}
      >
        <input
          ref={fileInputRef}
          className="hidden-file"
          type="file"
          accept="image/*"
          multiple
          onChange={props.onPickerChange}
          onClick={(e) => e.stopPropagation()}
        />
        {images.length === 0 ? (
          <div className="drop-empty">
            <div>将图片拖拽到这里</div>
            <span className="badge">或点击选择图片</span>
          </div>
        ) : (
          <div ref={list} className="file-list" role="list">
            {images.map((item) => (
              <FileRow key={item.id} item={item} list={list} onPreview={props.onPreview} onRemove={props.onRemove} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
