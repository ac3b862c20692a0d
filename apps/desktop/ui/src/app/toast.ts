// Screens raise toasts through this one import; the area itself is mounted once by the frame.
export { toast } from "sonner";
