interface FooterProps {
  startAllowed: boolean;
  compressing: boolean;
  exportAllowed: boolean;
  exporting: boolean;
  lastSavedPath: string;
  accountStatus: string;
  onStart: () => void;
  onExport: () => void;
}

export function Footer(props: FooterProps) {
  return (
    <>
      <div className="footer">
        <button type="button" className="btn" disabled={!props.startAllowed} onClick={props.onStart}>
          {props.compressing ? "处理中…" : "开始压缩"}
        </button>
        <button type="button" className="btn primary" disabled={!props.exportAllowed} onClick={props.onExport}>
          {props.exporting ? "导出中…" : "导出压缩结果"}
        </button>
      </div>
      {props.lastSavedPath !== "" && (
        <div className="footer">
          <span className="badge">已保存：{props.lastSavedPath}</span>
        </div>
      )}
      {props.accountStatus !== "" && (
        <div className="footer">
          <span className="badge">{props.accountStatus}</span>
        </div>
      )}
    </>
  );
}
